// Name order: the order in which Next, Previous, Delete and the list meet the records.
//
// The name index orders records by their 25-character key and, where keys are equal, by record
// number. Names that share their first 25 characters have equal keys, so the registry orders
// each such run again by the whole upper-cased name, then by the name as stored, then by record
// number. Where no two names share a key this is exactly the index order. Runs are read from the
// index as they are needed; nothing is kept between button presses, so a record among names that
// differ only in case is found again from what the form shows.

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
  return {ApplicationNameKey(name), AnsiUpper(name), name, XDBRECORDNUMBER(ApplicationDatabase)};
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

std::optional<NamePlace> ShownRecord(const ShownBoxes& boxes) {
  std::string upper = AnsiUpper(boxes.name);
  upper.erase(upper.find_last_not_of(' ') + 1);  // stored names carry no trailing blanks
  std::vector<NamePlace> tied;
  for (const NamePlace& place : RunWithKey(ApplicationNameKey(boxes.name)))
    if (place.upperName == upper)
      tied.push_back(place);
  if (tied.empty())
    return std::nullopt;
  // How closely a record matches the boxes: its name as typed counts most, then the code, then
  // the e-mail.
  const auto closeness = [&boxes](const NamePlace& place) {
    XDBGETRECORD(ApplicationDatabase, place.record);
    return 4 * (place.name == boxes.name) +
           2 * (XDBFIELDVALUE(ApplicationDatabase, "REGCODE", 0) == boxes.code) +
           (XDBFIELDVALUE(ApplicationDatabase, "VEMAIL", 0) == boxes.email);
  };
  NamePlace best = tied.front();
  int bestCloseness = tied.size() > 1 ? closeness(best) : 0;
  for (std::size_t i = 1; i < tied.size(); ++i) {
    if (const int next = closeness(tied[i]); next > bestCloseness) {
      best = tied[i];
      bestCloseness = next;
    }
  }
  XDBGETRECORD(ApplicationDatabase, best.record);
  return best;
}

std::optional<NamePlace> NamedInNameBox(const ShownBoxes& boxes) {
  if (std::optional<NamePlace> shown = ShownRecord(boxes))
    return shown;
  // No whole name matches: the partial position on the 25-character key decides, which is the
  // first record of the run it lands on (nothing when it lands past the last entry).
  XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, ApplicationNameKey(boxes.name));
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
