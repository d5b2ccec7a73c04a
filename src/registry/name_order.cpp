// Name order: the order in which Next, Previous, Delete and the list meet the records.
//
// The name index orders records by their 25-character key and, where keys are equal, by record
// number. Names that share their first 25 characters have equal keys, so the registry orders
// each such run again by the whole upper-cased name, then by record number. Where no two names
// share a key this is exactly the index order. Runs are read from the index as they are needed;
// nothing is kept between button presses.

#include <algorithm>
#include <string>
#include <vector>

#include "data.h"
#include "registry.h"
#include "registry_internal.h"

namespace {

std::string KeyOfCurrent() {
  return ApplicationNameKey(XDBFIELDVALUE(ApplicationDatabase, "APPNAME", 0));
}

NamePlace PlaceOfCurrent() {
  const std::string name = XDBFIELDVALUE(ApplicationDatabase, "APPNAME", 0);
  return {ApplicationNameKey(name), AnsiUpper(name), XDBRECORDNUMBER(ApplicationDatabase)};
}

// Every record whose key is `key`, in name order. Leaves the position on the first entry after
// them in index order (EOF when there is none).
std::vector<NamePlace> RunWithKey(const std::string& key) {
  std::vector<NamePlace> run;
  if (XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, key) != 1)
    return run;
  while (XDBEOF(ApplicationDatabase) != 1 && KeyOfCurrent() == key) {
    run.push_back(PlaceOfCurrent());
    XDBMOVENEXT(ApplicationDatabase, ApplicationIndex);
  }
  std::sort(run.begin(), run.end());
  return run;
}

// The run of the entry the position is on, or nothing at EOF or BOF.
std::vector<NamePlace> RunAtPosition() {
  if (XDBEOF(ApplicationDatabase) == 1 || XDBBOF(ApplicationDatabase) == 1)
    return {};
  return RunWithKey(KeyOfCurrent());
}

}  // namespace

std::optional<NamePlace> FirstInNameOrder() {
  XDBMOVEFIRST(ApplicationDatabase, ApplicationIndex);
  const std::vector<NamePlace> run = RunAtPosition();
  return run.empty() ? std::nullopt : std::optional(run.front());
}

std::optional<NamePlace> LastInNameOrder() {
  XDBMOVELAST(ApplicationDatabase, ApplicationIndex);
  const std::vector<NamePlace> run = RunAtPosition();
  return run.empty() ? std::nullopt : std::optional(run.back());
}

std::optional<NamePlace> AfterInNameOrder(const NamePlace& place) {
  const std::vector<NamePlace> run = RunWithKey(place.key);
  const auto later = std::upper_bound(run.begin(), run.end(), place);
  if (later != run.end())
    return *later;
  // The position is now on the first entry after the run.
  const std::vector<NamePlace> next = RunAtPosition();
  return next.empty() ? std::nullopt : std::optional(next.front());
}

std::optional<NamePlace> BeforeInNameOrder(const NamePlace& place) {
  const std::vector<NamePlace> run = RunWithKey(place.key);
  const auto notEarlier = std::lower_bound(run.begin(), run.end(), place);
  if (notEarlier != run.begin())
    return *std::prev(notEarlier);
  XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, place.key);
  XDBMOVEPREV(ApplicationDatabase, ApplicationIndex);
  const std::vector<NamePlace> previous = RunAtPosition();
  return previous.empty() ? std::nullopt : std::optional(previous.back());
}

std::optional<NamePlace> NamedInNameBox(const std::string& nameBoxText) {
  if (XDBSEEK(ApplicationDatabase, ApplicationIndex, AnsiUpper(nameBoxText)) == 1)
    return PlaceOfCurrent();
  // No whole name matches: the partial position on the 25-character key decides, which is the
  // first record of the run it lands on (nothing when it lands past the last entry).
  XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, ApplicationNameKey(nameBoxText));
  const std::vector<NamePlace> run = RunAtPosition();
  return run.empty() ? std::nullopt : std::optional(run.front());
}

std::optional<NamePlace> FirstNameBeginningWith(const std::string& text) {
  const std::string upper = AnsiUpper(text);
  // The index finds the first key that begins with the text; a text longer than the key must
  // also begin the whole name, or a record the user did not name would be taken.
  const std::string keyPrefix = upper.substr(0, kNameKeyWidth);
  const bool wholeNameDecides = upper.size() > std::size_t(kNameKeyWidth);
  if (XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, keyPrefix) != 1)
    return std::nullopt;
  while (XDBEOF(ApplicationDatabase) != 1) {
    const std::string key = KeyOfCurrent();
    if (!key.starts_with(keyPrefix))
      return std::nullopt;
    for (const NamePlace& place : RunWithKey(key)) {
      if (!wholeNameDecides || place.upperName.starts_with(upper))
        return place;
    }
  }
  return std::nullopt;
}
