// The list box's text: the program's bytes with every line break made CR LF, held in blocks of
// whole lines with a table of where each block starts, so that a change of a few lines rewrites
// one or two blocks and the table, and a lookup is a search of the table, then of one block.
#include <algorithm>

#include "forms_list_view.h"
#include "forms_text.h"

namespace {

// A block is closed at the first line start past this many bytes: small enough that a change
// copies little, large enough that a list of a million lines has about a thousand blocks.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

// Makes blocks from text fed in pieces. Each piece is cut into lines as the multi-line edit cuts
// them; pieces fed one after the other give the blocks of their concatenation as long as every
// piece but the last is empty or ends with CR LF, since a break is then never split between two.
class ListText::Builder {
 public:
  Builder(std::vector<Block>& blocks, std::size_t bytesAhead, long long& bytesTaken)
      : blocks_(blocks), bytesTaken_(bytesTaken) {
    StartBlock(bytesAhead);
  }

  void Feed(const char* data, std::size_t size) {
    bytesTaken_ += static_cast<long long>(size);
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != '\r' && data[i] != '\n')
        continue;
      Current().bytes.append(data + run, i - run);
      // The edit folds CR LF into LF first, then breaks the line at CR LF, CR and LF alike: so
      // CR CR LF is one break, and a CR before anything else is a break of its own.
      if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
        i += 1;
      else if (data[i] == '\r' && i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n')
        i += 2;
      Current().bytes += "\r\n";
      run = i + 1;
      if (Current().bytes.size() >= kBlockBytes)
        StartBlock(size - run);
      else
        Current().starts.push_back(static_cast<std::uint32_t>(Current().bytes.size()));
    }
    Current().bytes.append(data + run, size - run);
  }

  // Ends the blocks made where another block follows them: the line that would start after the
  // last break is that block's first.
  void EndBeforeAnotherBlock() {
    if (Current().bytes.empty())
      blocks_.pop_back();
    else
      Current().starts.pop_back();
  }

 private:
  Block& Current() { return blocks_.back(); }
  void StartBlock(std::size_t bytesAhead) {
    blocks_.emplace_back();
    Current().bytes.reserve(std::min(bytesAhead, kBlockBytes) + 128);
  }
  std::vector<Block>& blocks_;
  long long& bytesTaken_;
};

ListText::ListText() {
  Assign({}, 0);
}

void ListText::Assign(const std::string& in, int limit) {
  blocks_.clear();
  Builder(blocks_, in.size(), bytesTaken_).Feed(in.data(), in.size());
  Reindex();
  if (limit > 0 && ByteCount() > static_cast<std::size_t>(limit))
    CutAt(static_cast<std::size_t>(limit));
}

void ListText::ReplaceLines(int first, int count, const std::string& lines, int limit) {
  const bool whole = first >= 0 && count >= 0 && first + count < LineCount();
  const bool endsWithBreak = lines.empty() || lines.ends_with("\r\n");
  const std::size_t before = whole ? ByteOfLine(first + count) - ByteOfLine(first) : 0;
  const bool fits = limit <= 0 || ByteCount() - before + lines.size() <= std::size_t(limit);
  if (!whole || !endsWithBreak || !fits) {
    // Lines past the last one end at the end of the text.
    const auto byteAt = [this](int line) {
      return line >= LineCount() ? ByteCount() : ByteOfLine(std::max(line, 0));
    };
    const std::size_t from = byteAt(first);
    const std::size_t to = std::max(from, byteAt(first + std::max(count, 0)));
    std::string text = Bytes();
    text.replace(from, to - from, lines);
    Assign(text, limit);
    return;
  }
  const Place from = PlaceOf(first);
  const Place to = PlaceOf(first + count);
  const Block& head = blocks_[from.block];
  const Block& tail = blocks_[to.block];
  std::vector<Block> made;
  Builder builder(made, head.bytes.size() + lines.size(), bytesTaken_);
  builder.Feed(head.bytes.data(), head.starts[static_cast<std::size_t>(from.line)]);
  builder.Feed(lines.data(), lines.size());
  const std::size_t tailStart = tail.starts[static_cast<std::size_t>(to.line)];
  builder.Feed(tail.bytes.data() + tailStart, tail.bytes.size() - tailStart);
  if (to.block + 1 < blocks_.size())
    builder.EndBeforeAnotherBlock();
  const auto at = blocks_.begin() + static_cast<std::ptrdiff_t>(from.block);
  blocks_.erase(at + 1, at + static_cast<std::ptrdiff_t>(to.block - from.block + 1));
  *at = std::move(made.front());
  blocks_.insert(at + 1, std::make_move_iterator(made.begin() + 1),
                 std::make_move_iterator(made.end()));
  Reindex();
}

// The tables of block starts and each block's longest line. A changed block is measured again;
// a block's own figures are kept while they are set.
void ListText::Reindex() {
  firstLine_.assign(1, 0);
  firstByte_.assign(1, 0);
  longestLine_ = 0;
  int longestLength = -1;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    Block& block = blocks_[b];
    if (!block.measured) {
      block.measured = true;
      block.longest = 0;
      block.longestLength = 0;
      for (int line = 0; line < static_cast<int>(block.starts.size()); ++line) {
        const int length = LengthAt({b, line});
        if (length > block.longestLength) {
          block.longestLength = length;
          block.longest = line;
        }
      }
    }
    if (block.longestLength > longestLength) {
      longestLength = block.longestLength;
      longestLine_ = firstLine_.back() + block.longest;
    }
    firstLine_.push_back(firstLine_.back() + static_cast<int>(block.starts.size()));
    firstByte_.push_back(firstByte_.back() + block.bytes.size());
  }
}

// Cuts the text at a byte, keeping a break whole or not at all.
void ListText::CutAt(std::size_t cut) {
  // The block the byte at the cut is in: a cut at a block's start leaves it an empty last line.
  const auto after = std::upper_bound(firstByte_.begin(), firstByte_.end() - 1, cut);
  const std::size_t b = static_cast<std::size_t>(after - firstByte_.begin()) - 1;
  blocks_.resize(b + 1);
  Block& block = blocks_[b];
  std::size_t inBlock = cut - firstByte_[b];
  if (inBlock > 0 && block.bytes[inBlock - 1] == '\r')
    --inBlock;
  block.bytes.resize(inBlock);
  while (block.starts.back() > inBlock)
    block.starts.pop_back();
  block.measured = false;
  Reindex();
}

ListText::Place ListText::PlaceOf(int line) const {
  const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end() - 1, line);
  const std::size_t b = static_cast<std::size_t>(after - firstLine_.begin()) - 1;
  return {b, line - firstLine_[b]};
}

std::size_t ListText::ByteOfLine(int line) const {
  const Place place = PlaceOf(line);
  return firstByte_[place.block] +
         blocks_[place.block].starts[static_cast<std::size_t>(place.line)];
}

int ListText::LengthAt(Place place) const {
  const Block& block = blocks_[place.block];
  const std::size_t line = static_cast<std::size_t>(place.line);
  const bool lastOfAll = place.block + 1 == blocks_.size() && line + 1 == block.starts.size();
  std::size_t end =
      line + 1 < block.starts.size() ? block.starts[line + 1] - 2 : block.bytes.size();
  if (line + 1 == block.starts.size() && !lastOfAll)
    end -= 2;  // the block's last line ends with its break
  return static_cast<int>(end - block.starts[line]);
}

int ListText::LineLength(int line) const {
  return LengthAt(PlaceOf(line));
}

int ListText::LineOf(int position) const {
  // The last block whose first line starts at or before the position, then the line in it.
  int low = 0;
  int high = static_cast<int>(blocks_.size()) - 1;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (LineStart(firstLine_[static_cast<std::size_t>(middle)]) <= position)
      low = middle;
    else
      high = middle - 1;
  }
  int first = firstLine_[static_cast<std::size_t>(low)];
  int last = firstLine_[static_cast<std::size_t>(low) + 1] - 1;
  while (first < last) {
    const int middle = first + (last - first + 1) / 2;
    if (LineStart(middle) <= position)
      first = middle;
    else
      last = middle - 1;
  }
  return first;
}

std::string ListText::LineBytes(int line) const {
  if (line < 0 || line >= LineCount())
    return {};
  const Place place = PlaceOf(line);
  const Block& block = blocks_[place.block];
  return block.bytes.substr(block.starts[static_cast<std::size_t>(place.line)],
                            static_cast<std::size_t>(LengthAt(place)));
}

QString ListText::Line(int line) const {
  return TextToQt(LineBytes(line));
}

std::string ListText::Bytes() const {
  std::string all;
  all.reserve(ByteCount());
  for (const Block& block : blocks_)
    all += block.bytes;
  return all;
}

QString ListText::Between(int from, int to) const {
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  const auto byteOf = [this](int position) {
    return static_cast<std::size_t>(position + LineOf(position));
  };
  const std::size_t first = byteOf(from);
  const std::size_t last = byteOf(to);
  std::string bytes;
  bytes.reserve(last - first);
  const auto after = std::upper_bound(firstByte_.begin(), firstByte_.end() - 1, first);
  for (std::size_t b = static_cast<std::size_t>(after - firstByte_.begin()) - 1;
       b < blocks_.size() && firstByte_[b] < last; ++b) {
    const std::size_t start = std::max(first, firstByte_[b]) - firstByte_[b];
    const std::size_t end = std::min(last, firstByte_[b + 1]) - firstByte_[b];
    bytes.append(blocks_[b].bytes, start, end - start);
  }
  return MultiLineToQt(bytes);
}
