// The settings store: one live store shared by every process, persisted by
// nvram_commit. Returned strings stay valid for the life of the process.
#pragma once
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define NV_PRINTF(a, b) __attribute__((format(printf, a, b)))

const char *nvram_get(const char *key);  // nullptr when unset
const char *nvram_safe_get(const char *key);  // "" when unset
int nvram_geti(const char *key);  // as atoi, saturating; garbage and unset 0
// An unset key matches nothing, not even "". matchi compares the text with
// n's decimal form ("01" is not 1).
int nvram_match(const char *key, const char *value);
int nvram_matchi(const char *key, int n);
int nvram_invmatch(const char *key, const char *value);
int nvram_invmatchi(const char *key, int n);
// The value; an unset key is set to def first (an empty def is not stored).
const char *nvram_default_get(const char *key, const char *def);
int nvram_default_geti(const char *key, int def);
// Against def when unset, which stays unset.
int nvram_default_match(const char *key, const char *value, const char *def);
int nvram_default_matchi(const char *key, int n, int def);
// On a formatted key; one longer than a key may be is unset (and refused).
const char *nvram_nget(const char *fmt, ...) NV_PRINTF(1, 2);
int nvram_ngeti(const char *fmt, ...) NV_PRINTF(1, 2);
int nvram_nmatch(const char *value, const char *fmt, ...) NV_PRINTF(2, 3);
int nvram_nset(const char *value, const char *fmt, ...) NV_PRINTF(2, 3);
int nvram_nseti(int n, const char *fmt, ...) NV_PRINTF(2, 3);
int nvram_default_ngeti(int def, const char *fmt, ...) NV_PRINTF(2, 3);
// "<prefix>_<name>"; the bare name with no prefix.
const char *nvram_prefix_get(const char *name, const char *prefix);

// 0 on success; -1 with errno set (EINVAL bad key, ENOSPC store full) and
// the store unchanged. Keys: 1 to 128 bytes, no "=", blanks or control
// characters. Values: any bytes but NUL; nullptr stores "".
int nvram_set(const char *key, const char *value);
int nvram_seti(const char *key, int n);
int nvram_unset(const char *key);       // 0 also when absent
int nvram_safe_unset(const char *key);  // takes no lock when absent
int nvram_exists(const char *key);
int nvram_empty(const char *key);
int nvhas(const char *key, const char *word);

int nvram_commit(void);
int nvram_async_commit(void);  // in a detached process; 0 once it is started
// All pairs as "key=value\0", an empty string last; -1 when buf is too small.
int nvram_getall(char *buf, size_t size);
size_t nvram_size(void);  // buffer size nvram_getall needs at most
void nvram_usage(size_t *used, size_t *free_space);
int nvram_clear(void);
// A backup has the image's format; restore refuses any other file (-1,
// logged, store unchanged). flags must be 0.
int nvram_backup(const char *path);
int nvram_restore(const char *path, int flags);

// For a blank-separated key list: 1 when the values differ from the
// snapshot recorded for that very list, or none is; records them.
int nvram_states(const char *list);
int nvram_delstates(const char *list);
int nvram_state_change(const char *key);  // the same for one key, apart
// One key of a list whose value differs from its snapshot; nullopt: unset.
struct nvram_key_change {
  std::string key;
  std::optional<std::string> old_value, new_value;
};
// The comparison nvram_states makes, recording nothing: false when no
// snapshot is recorded for the list; else true, with the keys that differ
// in list order in *changed (empty: the start would be skipped).
bool nvram_states_diff(const char *list, std::vector<nvram_key_change> *changed);
// Keys whose values are secrets (passwords, keys, pass phrases, PINs,
// shared secrets, SNMP communities): never shown in what is printed.
bool nvram_secret_key(std::string_view key);

// The value ("" when unset) as the file's whole content, written aside and
// renamed; created 0600. 0, or -1 with errno.
int write_nvram(const char *path, const char *key);
int writenvram(const char *key, const char *path);
int fwritenvram(const char *key, FILE *stream);
int nvram2file(const char *key, const char *path);

int nvram_main(int argc, char **argv);  // the `nvram` command
