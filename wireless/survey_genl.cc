// The generic-netlink request helper.
#include "wireless/survey_genl.h"

#include <netlink/genl/ctrl.h>
#include <netlink/socket.h>

namespace {

// Sends a generic-netlink request and pumps the replies through the caller's callback until a
// closing handler settles the outcome. The open call has to succeed first, as message and request
// both use the id it resolves. The handlers and genl_receive share one int: 1 while waiting, 0
// when done, negative on failure.
int on_done(nl_msg *, void *state) {
  *static_cast<int *>(state) = 0;
  return NL_STOP;
}

// Either sign ends up negative, so the receive loop stops: 19 and -19 both give -19, and 0 stays
// 0.
int on_error(sockaddr_nl *, nlmsgerr *e, void *state) {
  *static_cast<int *>(state) = e->error < 0 ? e->error : -e->error;
  return NL_STOP;
}

}  // namespace

int genl_receive(nl_sock *sk, nl_cb *cb, genl_reply_fn fn, void *arg) {
  nl_cb *own = nl_cb_clone(cb);
  if (!own) return -NLE_NOMEM;
  int state = 1;  // 1 while replies are due
  nl_cb_set(own, NL_CB_VALID, NL_CB_CUSTOM, fn, arg);
  nl_cb_set(own, NL_CB_FINISH, NL_CB_CUSTOM, on_done, &state);
  nl_cb_set(own, NL_CB_ACK, NL_CB_CUSTOM, on_done, &state);
  nl_cb_err(own, NL_CB_CUSTOM, on_error, &state);
  int r = 0;
  while (state > 0) {
    r = nl_recvmsgs_report(sk, own);
    // Nothing more to read before the end of the dump: the peer is gone.
    if (r == 0 && state > 0) r = -NLE_MSG_TRUNC;
    if (r < 0) break;
  }
  nl_cb_put(own);
  // A settled state outranks r, so a peer's answer isn't masked by a receive error.
  if (state <= 0) return state;
  return r;
}

genl_family::~genl_family() {
  if (sk_) nl_socket_free(sk_);
}

bool genl_family::open(const char *name) {
  sk_ = nl_socket_alloc();
  if (!sk_) return false;
  if (genl_connect(sk_) < 0) return false;
  id_ = genl_ctrl_resolve(sk_, name);
  return id_ >= 0;
}

nl_msg_ptr genl_family::message(uint8_t cmd, bool dump) const {
  nl_msg_ptr msg(nlmsg_alloc());
  if (msg && !genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, id_, 0, dump ? NLM_F_DUMP : 0, cmd, 0))
    msg.reset();
  return msg;
}

int genl_family::request(const nl_msg_ptr &msg, genl_reply_fn fn, void *arg) {
  if (!sk_ || id_ < 0 || !msg) return -NLE_BAD_SOCK;
  int r = nl_send_auto(sk_, msg.get());
  if (r < 0) return r;
  nl_cb *cb = nl_socket_get_cb(sk_);
  r = genl_receive(sk_, cb, fn, arg);
  // nl_socket_get_cb took a reference, which is dropped here.
  nl_cb_put(cb);
  return r;
}
