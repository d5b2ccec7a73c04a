// The list box's text: the program's bytes with every line break made CR LF, held in blocks of
// whole lines with a table of where each block starts, so that a change of a few lines rewrites
// one or two blocks and the table, and a lookup is a search of the table, then of one block.
// Each block is held compressed; the few read last are kept unpacked beside it.
#include <QByteArray>
#include <algorithm>

#include "forms_list_view.h"
#include "forms_text.h"

namespace {

// A block is closed at the first line start past this many bytes: small enough that reading a
// line unpacks little and a change copies little, large enough that the packed bytes stay
// about a fifth of the text and a list of a million lines has about five thousand blocks.
constexpr std::size_t kBlockBytes = 16 * 1024;
// zlib's fastest level: the text is packed once as it is set, and unpacked whenever a line out
// of sight is read, and the slower levels pack this text only a few percent smaller.
constexpr int kPackLevel = 1;
// How many blocks are kept unpacked: the lines in sight span at most two.
constexpr std::size_t kUnpackedBlocks = 4;

std::string PackBytes(const std::string& bytes) {
  if (bytes.empty())
    return {};
  const QByteArray packed = qCompress(reinterpret_cast<const uchar*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()), kPackLevel);
  return {packed.constData(), static_cast<std::size_t>(packed.size())};
}

std::string UnpackBytes(const std::string& packed) {
  if (packed.empty())
    return {};
  const QByteArray bytes = qUncompress(reinterpret_cast<const uchar*>(packed.data()),
                                       static_cast<qsizetype>(packed.size()));
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

// Makes blocks from text fed in pieces. Each piece is cut into lines as the multi-line edit cuts
// them; pieces fed one after the other give the blocks of their concatenation as long as every
// piece but the last is empty or ends with CR LF, since a break is then never split between two.
// Each block is packed as it is closed; Finish closes the last.
class ListText::Builder {
 public:
  Builder(std::vector<Block>& blocks, long long& bytesTaken)
      : blocks_(blocks), bytesTaken_(bytesTaken) {
    bytes_.reserve(kBlockBytes + 128);
    blocks_.emplace_back();
  }

  void Feed(const char* data, std::size_t size) {
    bytesTaken_ += static_cast<long long>(size);
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != '\r' && data[i] != '\n')
        continue;
      bytes_.append(data + run, i - run);
      // The edit folds CR LF into LF first, then breaks the line at CR LF, CR and LF alike: so
      // CR CR LF is one break, and a CR before anything else is a break of its own.
      if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
        i += 1;
      else if (data[i] == '\r' && i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n')
        i += 2;
      bytes_ += "\r\n";
      run = i + 1;
      if (bytes_.size() >= kBlockBytes) {
        Close();
        blocks_.emplace_back();
      } else {
        Current().starts.push_back(static_cast<std::uint32_t>(bytes_.size()));
      }
    }
    bytes_.append(data + run, size - run);
  }

  // Closes the last block. Where another block follows the blocks made, the line that would
  // start after the last break is that block's first.
  void Finish(bool anotherBlockFollows) {
    if (anotherBlockFollows) {
      if (bytes_.empty()) {
        blocks_.pop_back();
        return;
      }
      Current().starts.pop_back();
    }
    Close();
  }

 private:
  Block& Current() { return blocks_.back(); }
  void Close() {
    Current().size = bytes_.size();
    Current().packed = PackBytes(bytes_);
    Current().starts.shrink_to_fit();
    bytes_.clear();
  }
  std::vector<Block>& blocks_;
  long long& bytesTaken_;
  std::string bytes_;  // the block being made
};

ListText::ListText() {
  unpacked_.reserve(kUnpackedBlocks);  // a block's bytes stay where they are until replaced
  Assign({}, 0);
}

void ListText::Assign(const std::string& in, int limit) {
  blocks_.clear();
  Builder builder(blocks_, bytesTaken_);
  builder.Feed(in.data(), in.size());
  builder.Finish(false);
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
  std::vector<Block> made;
  Builder builder(made, bytesTaken_);
  // Each block's bytes are fed before the next is unpacked.
  const std::string& head = Unpack(from.block);
  builder.Feed(head.data(), blocks_[from.block].starts[static_cast<std::size_t>(from.line)]);
  builder.Feed(lines.data(), lines.size());
  const std::string& tail = Unpack(to.block);
  const std::size_t tailStart = blocks_[to.block].starts[static_cast<std::size_t>(to.line)];
  builder.Feed(tail.data() + tailStart, tail.size() - tailStart);
  builder.Finish(to.block + 1 < blocks_.size());
  const auto at = blocks_.begin() + static_cast<std::ptrdiff_t>(from.block);
  blocks_.erase(at + 1, at + static_cast<std::ptrdiff_t>(to.block - from.block + 1));
  *at = std::move(made.front());
  blocks_.insert(at + 1, std::make_move_iterator(made.begin() + 1),
                 std::make_move_iterator(made.end()));
  Reindex();
}

// The tables of block starts and each block's longest line. A changed block is measured again;
// a block's own figures are kept while they are set. The blocks kept unpacked are let go, as
// their numbers may now name other blocks.
void ListText::Reindex() {
  unpacked_.clear();
  nextUnpacked_ = 0;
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
    firstByte_.push_back(firstByte_.back() + block.size);
  }
}

// Cuts the text at a byte, keeping a break whole or not at all.
void ListText::CutAt(std::size_t cut) {
  // The block the byte at the cut is in: a cut at a block's start leaves it an empty last line.
  const auto after = std::upper_bound(firstByte_.begin(), firstByte_.end() - 1, cut);
  const std::size_t b = static_cast<std::size_t>(after - firstByte_.begin()) - 1;
  std::string bytes = Unpack(b);
  blocks_.resize(b + 1);
  Block& block = blocks_[b];
  std::size_t inBlock = cut - firstByte_[b];
  if (inBlock > 0 && bytes[inBlock - 1] == '\r')
    --inBlock;
  bytes.resize(inBlock);
  block.packed = PackBytes(bytes);
  block.size = bytes.size();
  while (block.starts.back() > inBlock)
    block.starts.pop_back();
  block.measured = false;
  Reindex();
}

std::size_t ListText::HeldBytes() const {
  std::size_t held = blocks_.capacity() * sizeof(Block) + firstLine_.capacity() * sizeof(int) +
                     firstByte_.capacity() * sizeof(std::size_t) +
                     unpacked_.capacity() * sizeof(Unpacked);
  for (const Block& block : blocks_)
    held += block.packed.capacity() + block.starts.capacity() * sizeof(std::uint32_t);
  for (const Unpacked& kept : unpacked_)
    held += kept.bytes.capacity();
  return held;
}

const std::string& ListText::Unpack(std::size_t block) const {
  for (const Unpacked& kept : unpacked_) {
    if (kept.block == block)
      return kept.bytes;
  }
  if (unpacked_.size() < kUnpackedBlocks) {
    unpacked_.push_back({block, UnpackBytes(blocks_[block].packed)});
    return unpacked_.back().bytes;
  }
  Unpacked& replaced = unpacked_[nextUnpacked_];
  nextUnpacked_ = (nextUnpacked_ + 1) % kUnpackedBlocks;
  replaced = {block, UnpackBytes(blocks_[block].packed)};
  return replaced.bytes;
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
  std::size_t end = line + 1 < block.starts.size() ? block.starts[line + 1] - 2 : block.size;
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
  return Unpack(place.block)
      .substr(blocks_[place.block].starts[static_cast<std::size_t>(place.line)],
              static_cast<std::size_t>(LengthAt(place)));
}

QString ListText::Line(int line) const {
  return TextToQt(LineBytes(line));
}

std::string ListText::Bytes() const {
  std::string all;
  all.reserve(ByteCount());
  for (const Block& block : blocks_)
    all += UnpackBytes(block.packed);  // past the blocks kept unpacked: a whole text is read once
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
    bytes.append(Unpack(b), start, end - start);
  }
  return MultiLineToQt(bytes);
}
