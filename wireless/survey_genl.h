// A small request helper over libnl's generic netlink: open a family, build
// a message, send it and hand every reply to one callback.
#pragma once

#include <netlink/genl/genl.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>

#include <cstdint>
#include <memory>

using genl_reply_fn = int (*)(nl_msg *, void *);

struct nl_msg_free {
  void operator()(nl_msg *m) const { nlmsg_free(m); }
};
using nl_msg_ptr = std::unique_ptr<nl_msg, nl_msg_free>;

// Receives on sk through cb's receive path (a clone of it: cb stays as it
// is), running fn for every reply until the end of a dump, an
// acknowledgement or an error. 0, the peer's negative errno, or a negative
// libnl error.
int genl_receive(nl_sock *sk, nl_cb *cb, genl_reply_fn fn, void *arg);

class genl_family {
 public:
  genl_family() = default;
  ~genl_family();
  genl_family(const genl_family &) = delete;
  genl_family &operator=(const genl_family &) = delete;

  // Connects and resolves the family: false when the kernel has none of
  // that name (or no generic netlink at all).
  bool open(const char *name);
  // A request of the family; dump: every object, in NLM_F_MULTI replies.
  nl_msg_ptr message(uint8_t cmd, bool dump) const;
  // Sends msg and runs fn for each reply: as genl_receive.
  int request(const nl_msg_ptr &msg, genl_reply_fn fn, void *arg);

 private:
  nl_sock *sk_ = nullptr;
  int id_ = -1;
};
