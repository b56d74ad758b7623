// The socket the interface and bridge ioctls are sent through, closed when
// it goes out of scope.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

class ioctl_socket {
 public:
  // Address requests want an AF_INET socket; the bridge requests take the
  // AF_LOCAL stream socket brctl uses.
  explicit ioctl_socket(int domain = AF_INET, int type = SOCK_DGRAM) : fd_(socket(domain, type | SOCK_CLOEXEC, 0)) {}
  ~ioctl_socket() {
    if (fd_ >= 0) close(fd_);
  }
  ioctl_socket(const ioctl_socket &) = delete;
  ioctl_socket &operator=(const ioctl_socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};
