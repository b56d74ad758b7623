// What arrives on an interface of another sandbox: a raw packet socket opened
// inside that sandbox's network namespace by a thread of its own (only that
// thread enters the namespace), read until the capture is destroyed. Keeps,
// per IPv4 source address, how many packets came in and the first of them.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace boxtest {

class packet_capture {
 public:
  struct source {
    int packets = 0;
    std::string first;  // "192.168.1.100 > 100.64.0.80 udp 41000>9"
  };

  // Listens on `ifname` in the network namespace of the process `pid` (a
  // sandbox's init as the host sees it). error() says why when it could not.
  packet_capture(pid_t pid, const std::string &ifname) {
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    reader_ = std::thread([this, pid, ifname, p = std::move(opened)]() mutable { run(pid, ifname, p); });
    error_ = result.get();
  }
  ~packet_capture() {
    stop_ = true;
    reader_.join();
  }
  packet_capture(const packet_capture &) = delete;
  packet_capture &operator=(const packet_capture &) = delete;

  const std::string &error() const { return error_; }

  // Everything seen since the last call, by source address.
  std::map<std::string, source> take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::map<std::string, source> out;
    out.swap(seen_);
    return out;
  }

 private:
  void run(pid_t pid, const std::string &ifname, std::promise<std::string> &opened) {
    int fd = -1;
    std::string why = open_in(pid, ifname, fd);
    opened.set_value(why);
    if (!why.empty()) return;
    unsigned char buf[2048];
    while (!stop_) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      sockaddr_ll from = {};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
      if (n > 0 && from.sll_pkttype != PACKET_OUTGOING) note(buf, static_cast<size_t>(n));
    }
    close(fd);
  }

  static std::string open_in(pid_t pid, const std::string &ifname, int &fd) {
    std::string ns = "/proc/" + std::to_string(pid) + "/ns/net";
    int nsfd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0) return ns + ": " + strerror(errno);
    int entered = setns(nsfd, CLONE_NEWNET);
    int saved = errno;
    close(nsfd);
    if (entered != 0) return "setns " + ns + ": " + strerror(saved);
    // Datagram mode: the IP header first, no link header to skip.
    fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) return std::string("packet socket: ") + strerror(errno);
    sockaddr_ll at = {};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
    if (at.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
      std::string e = "bind to " + ifname + ": " + strerror(errno);
      close(fd);
      return e;
    }
    return "";
  }

  void note(const unsigned char *p, size_t n) {
    if (n < sizeof(iphdr)) return;
    iphdr h;
    memcpy(&h, p, sizeof h);
    if (h.version != 4) return;
    char src[INET_ADDRSTRLEN], dst[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &h.saddr, src, sizeof src);
    inet_ntop(AF_INET, &h.daddr, dst, sizeof dst);
    std::string what = std::string(src) + " > " + dst;
    size_t off = static_cast<size_t>(h.ihl) * 4;
    if ((h.protocol == IPPROTO_UDP || h.protocol == IPPROTO_TCP) && n >= off + 4)
      what += std::string(h.protocol == IPPROTO_UDP ? " udp " : " tcp ") + std::to_string(p[off] << 8 | p[off + 1]) +
              ">" + std::to_string(p[off + 2] << 8 | p[off + 3]);
    else
      what += " proto " + std::to_string(h.protocol);
    std::lock_guard<std::mutex> hold(lock_);
    source &s = seen_[src];
    if (s.packets++ == 0) s.first = what;
  }

  std::string error_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, source> seen_;
  std::thread reader_;
};

}  // namespace boxtest
