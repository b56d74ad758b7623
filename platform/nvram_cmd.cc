// The nvram command.
//
//   nvram get KEY          the value and a newline; nothing for an unset key
//   nvram set KEY=VALUE    VALUE may be empty and may hold "=" and newlines
//   nvram unset KEY
//   nvram show             every pair, then the used and free size
//   nvram commit           the live store into the persistent image
//   nvram backup FILE
//   nvram restore FILE     refuses anything but a valid image; store unchanged
//
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/nvram_internal.h"
#include "platform/store.h"

namespace {

constexpr char usage_text[] =
    "usage: nvram get KEY\n"
    "       nvram set KEY=VALUE\n"
    "       nvram unset KEY\n"
    "       nvram show\n"
    "       nvram commit\n"
    "       nvram backup FILE\n"
    "       nvram restore FILE\n";

int fail(const char *fmt, ...) NV_PRINTF(1, 2);
int fail(const char *fmt, ...) {
  fputs("nvram: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
  return 1;
}

// Keys come from anyone's command line: they are refused, not echoed.
int bad_key() {
  return fail("invalid key: 1 to %zu bytes, without \"=\", blanks or control characters",
              nvram_key_max);
}

int cmd_get(char **argv) {
  std::string_view key = argv[0];
  if (!nvram_valid_key(key)) return bad_key();
  const char *v = nvram_get(argv[0]);
  if (v) {
    fwrite(v, 1, strlen(v), stdout);
    fputc('\n', stdout);
  }
  return 0;
}

int cmd_set(char **argv) {
  const char *eq = strchr(argv[0], '=');
  if (!eq) return fail("set needs KEY=VALUE");
  std::string_view key(argv[0], eq - argv[0]);
  if (!nvram_valid_key(key)) return bad_key();
  std::string k(key);
  if (nvram_set(k.c_str(), eq + 1) == 0) return 0;
  if (errno == ENOSPC) {
    size_t used, left;
    nvram_usage(&used, &left);
    return fail("no space for %s: the pair takes %zu bytes, %zu left", k.c_str(),
                k.size() + strlen(eq + 1) + 2, left);
  }
  return fail("cannot set %s: %s", k.c_str(), strerror(errno));
}

int cmd_unset(char **argv) {
  if (!nvram_valid_key(argv[0])) return bad_key();
  if (nvram_unset(argv[0]) == 0) return 0;
  return fail("cannot unset %s: %s", argv[0], strerror(errno));
}

int cmd_show(char **) {
  std::string buf(nvram_size(), '\0');
  if (nvram_getall(buf.data(), buf.size()) < 0) return fail("cannot read the store: %s", strerror(errno));
  size_t used = 0;
  for (const char *p = buf.data(); *p; p += strlen(p) + 1) {
    size_t n = strlen(p);
    fwrite(p, 1, n, stdout);
    fputc('\n', stdout);
    used += n + 1;
  }
  printf("size: %zu bytes (%zu left)\n", used, used < nvram_space ? nvram_space - used : 0);
  return 0;
}

int cmd_commit(char **) {
  if (nvram_commit() == 0) return 0;
  return fail("commit to %s failed: %s", nvram_image_path(), strerror(errno));
}

int cmd_backup(char **argv) {
  if (nvram_backup(argv[0]) == 0) return 0;
  return fail("cannot write %s: %s", argv[0], strerror(errno));
}

int cmd_restore(char **argv) {
  const char *cause;
  if (nvram_restore_file(argv[0], &cause) == 0) return 0;
  return fail("%s not restored: %s", argv[0], cause);
}

struct verb {
  const char *name;
  int args;
  int (*run)(char **argv);
};

constexpr verb verbs[] = {
    {"get", 1, cmd_get},       {"set", 1, cmd_set},       {"unset", 1, cmd_unset},
    {"show", 0, cmd_show},     {"commit", 0, cmd_commit}, {"backup", 1, cmd_backup},
    {"restore", 1, cmd_restore},
};

}  // namespace

int nvram_main(int argc, char **argv) {
  if (argc >= 2) {
    for (const verb &v : verbs) {
      if (strcmp(argv[1], v.name)) continue;
      if (argc - 2 != v.args) break;
      int r = v.run(argv + 2);
      if (fflush(stdout) != 0 && r == 0) r = fail("cannot write the output: %s", strerror(errno));
      return r;
    }
  }
  fputs(usage_text, stderr);
  return 1;
}
