// The service table and the operations the dispatcher and the subsystems
// call across folders.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

// A row names only the operations its service has; the others stay null.
struct service_entry {
  const char *name = nullptr;
  int (*start)(void) = nullptr;
  const char *(*deps)(void) = nullptr;
  const char *(*proc)(void) = nullptr;
  int (*stop)(void) = nullptr;
  int (*main)(int argc, char **argv) = nullptr;
  int (*restart)(void) = nullptr;
};

extern const std::span<const service_entry> services;

// The compile-time checks of the table. True when the names are the
// blank-separated words of listing, one entry each, in its order, with no
// word left over.
constexpr bool names_follow(std::span<const service_entry> table, std::string_view listing) {
  size_t at = 0;
  for (const service_entry &e : table) {
    while (at < listing.size() && listing[at] == ' ') at++;
    size_t end = listing.find(' ', at);
    if (end == std::string_view::npos) end = listing.size();
    if (at == end || listing.substr(at, end - at) != e.name) return false;
    at = end;
  }
  return listing.find_first_not_of(' ', at) == std::string_view::npos;
}
// No name twice: a second entry of one name could never be reached.
constexpr bool names_unique(std::span<const service_entry> table) {
  for (size_t i = 0; i < table.size(); i++)
    for (size_t j = i + 1; j < table.size(); j++)
      if (std::string_view(table[i].name) == table[j].name) return false;
  return true;
}

int service_dispatch(int argc, char **argv);

// The firmware's startservices and stopservices commands.
int startservices_main(int argc, char **argv);
int stopservices_main(int argc, char **argv);
// Which services the next start would run, and why; records nothing.
int changes_main(int argc, char **argv);
