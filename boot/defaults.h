// The factory defaults and the factory credentials of the build.
#pragma once
#include <span>

struct nvram_tuple {
  const char *name;
  const char *value;
};
std::span<const nvram_tuple> load_defaults(void);
// The whole store removed except OST_BOARD, which names the board.
void clear_store(void);
// MD5-crypt hashes of the factory user name and password.
const char *default_user_hash(void);
const char *default_passwd_hash(void);
