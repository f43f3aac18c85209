#include "tests/match/reference_matcher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::basic_string<unsigned char>;

enum class Kind { Text, Set, Any, End };
enum class Times { Once, ZeroOrMore, OneOrMore };

// Range: a class member, both bounds as character values (the bytes of the
// character read as a big-endian number) of width bytes each.
struct Range {
  std::size_t width;
  std::uint32_t low;
  std::uint32_t high;
};

// Item: one step of the expression.
struct Item {
  Kind kind;
  Bytes text{};              // Text: the bytes to find
  std::vector<Range> set{};  // Set: the members
  bool negated = false;      // Set: matches what is not a member
  Times times = Times::Once; // Set and Any
  bool anchored = false;     // the first item, under a leading '^'
  bool atEnd = false;        // End, under a trailing '$'
};

// Span: where an item matched, as offsets from where it was tried.
struct Span {
  std::size_t start;
  std::size_t shortest;
  std::size_t longest;
};

unsigned char upper(unsigned char b) {
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// decodeUtf8: the code point of the well-formed UTF-8 character at s[at],
// and its length in count; count 0 where none starts there (a lone byte
// from 80 up, an overlong form, a surrogate, beyond U+10FFFF, cut off).
std::uint32_t decodeUtf8(const Bytes& s, std::size_t at, std::size_t& count) {
  count = 0;
  const unsigned char b = s[at];
  std::size_t n = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (b >> 5 == 0x6) {
    n = 2, code = b & 0x1Fu, least = 0x80;
  } else if (b >> 4 == 0xE) {
    n = 3, code = b & 0x0Fu, least = 0x800;
  } else if (b >> 3 == 0x1E) {
    n = 4, code = b & 0x07u, least = 0x10000;
  } else {
    return b;
  }
  if (s.size() - at < n)
    return b;
  for (std::size_t k = 1; k < n; ++k) {
    if (s[at + k] >> 6 != 0x2)
      return b;
    code = code << 6 | (s[at + k] & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
    return b;
  count = n;
  return code;
}

// Charset: where characters end. Under UTF-8 a well-formed sequence is one
// character and every other byte one of its own; else a lead byte and the
// byte after it are one.
struct Charset {
  const ReferenceLeadBytes& table;
  bool utf8;

  bool lead(unsigned char b) const {
    if (utf8)
      return false;
    for (std::size_t i = 0; i < 16; i += 2) {
      if (table[i] == 0 || table[i + 1] == 0)
        return false;
      if (table[i] <= b && b <= table[i + 1])
        return true;
    }
    return false;
  }

  // width: the bytes of the character at s[at]; a lead byte counts two even
  // where the text ends after it.
  std::size_t width(const Bytes& s, std::size_t at) const {
    if (utf8) {
      std::size_t count = 0;
      decodeUtf8(s, at, count);
      return count == 0 ? 1 : count;
    }
    return lead(s[at]) ? 2 : 1;
  }
};

// valueAt: the width bytes at s[at] as a big-endian number.
std::uint32_t valueAt(const Bytes& s, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < width; ++k)
    value = value << 8 | s[at + k];
  return value;
}

struct Reader {
  Bytes e;
  Charset charset;
  std::vector<Item> items;
  std::size_t lastWidth = 0; // bytes of the run's last character

  bool lead(unsigned char b) const { return charset.lead(b); }

  void text(Bytes& run) {
    items.push_back({Kind::Text, run});
    run.clear();
  }

  // repeat: a quantifier. After '.' or a class it repeats that item;
  // after literal bytes only their last character, which becomes a set.
  void repeat(Bytes& run, Times times) {
    if (run.empty()) {
      items.back().times = times;
      return;
    }
    const std::size_t width = lastWidth;
    const std::uint32_t value = valueAt(run, run.size() - width, width);
    run.resize(run.size() - width);
    if (!run.empty())
      text(run);
    Item item{Kind::Set};
    item.set.push_back({width, value, value});
    item.times = times;
    items.push_back(item);
  }

  // readSet: the class after the '[' at open; j ends after its ']'.
  bool readSet(std::size_t open, std::size_t& j) {
    const std::size_t n = e.size();
    Item item{Kind::Set};
    j = open + 1;
    if (j < n && e[j] == '^') {
      item.negated = true;
      ++j;
    }
    bool pending = false;
    Range low{};
    while (j < n && e[j] != ']') {
      if (e[j] == '\\') {
        ++j;
        if (j == n)
          return false;
      }
      const std::size_t width = charset.width(e, j);
      if (j + width > n)
        return false;
      const std::uint32_t value = valueAt(e, j, width);
      j += width;
      if (pending) {
        if (low.width != width || low.low > value)
          return false;
        item.set.push_back({width, low.low, value});
        pending = false;
      } else if (j < n && e[j] == '-' && charset.width(e, j) == 1) {
        pending = true;
        low = {width, value, value};
        ++j;
      } else {
        item.set.push_back({width, value, value});
      }
    }
    // The port's reading of a range left open, as in [ab-]: b and '-' are members.
    if (pending) {
      item.set.push_back(low);
      item.set.push_back({1, '-', '-'});
    }
    if (j < n)
      ++j;
    items.push_back(item);
    return true;
  }

  // compile: the one pass over the expression; false on a compile error.
  bool compile() {
    const std::size_t n = e.size();
    std::size_t i = 0;
    const bool anchored = n > 0 && e[0] == '^';
    if (anchored)
      i = 1;
    Bytes run;
    bool canRepeat = false;
    bool escaped = false;
    bool secondByte = false;
    bool atEnd = false;
    while (i < n) {
      const unsigned char b = e[i];
      const std::size_t width = charset.utf8 ? charset.width(e, i) : 1;
      if (secondByte) {
        run += b;
        secondByte = false;
        escaped = false;
        canRepeat = true;
      } else if (lead(b)) {
        run += b;
        secondByte = true;
        lastWidth = 2;
      } else if (width > 1) {
        // A UTF-8 character is literal whatever its bytes.
        run.append(e, i, width);
        lastWidth = width;
        escaped = false;
        canRepeat = true;
        i += width;
        continue;
      } else if (escaped) {
        run += b;
        lastWidth = 1;
        escaped = false;
        canRepeat = true;
      } else if (b == '$' && i + 1 == n) {
        atEnd = true;
      } else if (b == '^' || b == ']') {
        return false;
      } else if (b == '\\') {
        escaped = true;
      } else if (b == '.') {
        text(run);
        items.push_back({Kind::Any});
        canRepeat = true;
      } else if (b == '*' || b == '+') {
        if (!canRepeat)
          return false;
        canRepeat = false;
        repeat(run, b == '*' ? Times::ZeroOrMore : Times::OneOrMore);
      } else if (b == '[') {
        if (!run.empty())
          text(run);
        std::size_t next = 0;
        if (!readSet(i, next))
          return false;
        canRepeat = true;
        i = next;
        continue;
      } else {
        run += b;
        lastWidth = 1;
        canRepeat = true;
      }
      ++i;
    }
    if (escaped)
      return false;
    if (!run.empty())
      text(run);
    if (anchored) {
      if (items.empty())
        items.push_back({Kind::Text});
      items.front().anchored = true;
    }
    Item end{Kind::End};
    end.atEnd = atEnd;
    items.push_back(end);
    return true;
  }
};

struct Walk {
  const Reader& reader;
  Bytes subject;
  bool fold;
  std::size_t tries = 0;

  std::size_t end() const { return subject.size(); }

  // widthAt: the bytes of the subject's character at c; a lead byte cut off
  // by the subject end counts as one byte.
  std::size_t widthAt(std::size_t c) const {
    return std::min(reader.charset.width(subject, c), end() - c);
  }

  // characterEnd: whole characters from p end at at. Under UTF-8 a repeat
  // tried at p ends only there, so that '*' never splits a character.
  bool characterEnd(std::size_t p, std::size_t at) const {
    while (p < at)
      p += widthAt(p);
    return p == at;
  }

  // same: n bytes of the subject at c against text, letters folded on
  // request except the byte after a lead byte of the subject. (Under UTF-8
  // no letter byte is part of a longer character.)
  bool same(std::size_t c, const Bytes& text) const {
    bool afterLead = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char x = subject[c + i];
      unsigned char y = text[i];
      if (fold && !afterLead) {
        afterLead = reader.lead(x);
        if (!reader.lead(x))
          x = upper(x);
        if (!reader.lead(y))
          y = upper(y);
      } else {
        afterLead = false;
      }
      if (x != y)
        return false;
    }
    return true;
  }

  bool member(const Item& item, std::size_t c, std::size_t width) const {
    const unsigned char first = subject[c];
    for (const Range& range : item.set) {
      if (range.width != width)
        continue;
      if (width > 1) {
        const std::uint32_t value = valueAt(subject, c, width);
        if (range.low <= value && value <= range.high)
          return true;
      } else if (fold) {
        if (upper(static_cast<unsigned char>(range.low)) <= upper(first) &&
            upper(first) <= upper(static_cast<unsigned char>(range.high)))
          return true;
      } else if (range.low <= first && first <= range.high) {
        return true;
      }
    }
    return false;
  }

  bool tryText(const Item& item, std::size_t p, bool anchored, Span& span) const {
    const std::size_t n = item.text.size();
    for (std::size_t c = p; c + n <= end(); ++c) {
      if (same(c, item.text)) {
        span = {c - p, c - p + n, c - p + n};
        return true;
      }
      if (anchored)
        break;
    }
    return false;
  }

  bool trySet(const Item& item, std::size_t p, bool anchored, Span& span) const {
    if (p > end())
      return false;
    if (p == end()) {
      span = {0, 0, 0};
      return item.times == Times::ZeroOrMore;
    }
    bool started = false;
    std::size_t c = p;
    for (;;) {
      const std::size_t width = widthAt(c);
      if (member(item, c, width) != item.negated) {
        if (!started) {
          started = true;
          span.start = c - p;
          span.shortest = item.times == Times::ZeroOrMore ? c - p : c - p + width;
        }
        c += width;
        if (item.times == Times::Once || c >= end())
          break;
        continue;
      }
      if (item.times == Times::ZeroOrMore && c == p) {
        started = true;
        span.start = span.shortest = 0;
        break;
      }
      if (started)
        break;
      if (anchored)
        return false;
      c += width;
      if (c >= end())
        break;
    }
    span.longest = c - p;
    return started;
  }

  bool tryAny(const Item& item, std::size_t p, Span& span) const {
    if (p > end())
      return false;
    const std::size_t width = p < end() ? widthAt(p) : 1;
    if (item.times == Times::ZeroOrMore) {
      span = {0, 0, end() - p};
      return true;
    }
    if (p == end())
      return false;
    span = {0, width, item.times == Times::Once ? width : end() - p};
    return true;
  }

  // from: the items from index on match from position, each later item
  // exactly where the one before ended; only the first one searches.
  bool from(std::size_t index, std::size_t position, bool anchoredByWalk, ReferenceMatch& match) {
    const Item& item = reader.items[index];
    const bool anchored = anchoredByWalk || item.anchored;
    std::size_t p = position;
    for (;;) {
      ++tries;
      if (item.kind == Kind::End)
        return !item.atEnd || p == end() || index == 0;
      Span span{};
      const bool found = item.kind == Kind::Text  ? tryText(item, p, anchored, span)
                         : item.kind == Kind::Set ? trySet(item, p, anchored, span)
                                                  : tryAny(item, p, span);
      if (!found)
        return false;
      // Longest first, one byte at a time, so a later item may be tried
      // inside a double-byte character; under UTF-8 a repeat only at ends
      // of whole characters.
      const bool whole = reader.charset.utf8 && item.times != Times::Once;
      for (std::size_t e = span.longest + 1; e-- > span.shortest;) {
        if (whole && !characterEnd(p, p + e))
          continue;
        if (from(index + 1, p + e, true, match)) {
          match.length += static_cast<std::int32_t>(e - span.start);
          if (index == 0)
            match.offset = static_cast<std::int32_t>(span.start + p);
          return true;
        }
      }
      if (anchored)
        return false;
      // The search goes on after the longest form of the failed match.
      if (span.longest != 0)
        p += span.longest;
      else
        p += p < end() ? reader.charset.width(subject, p) : 1;
      if (p > end())
        return false;
    }
  }
};

Bytes bytesOf(std::string_view text) {
  return Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace

namespace {

ReferenceMatch matchWith(std::string_view subject, std::string_view expression, bool literal,
                         bool foldCase, const Charset& charset, std::size_t* tries) {
  if (tries != nullptr)
    *tries = 0;
  Reader reader{bytesOf(expression.substr(0, expression.find('\0'))), charset, {}};
  if (literal) {
    reader.items.push_back({Kind::Text, reader.e});
    reader.items.push_back({Kind::End});
  } else if (!reader.compile()) {
    return {};
  }
  Walk walk{reader, bytesOf(subject), foldCase};
  ReferenceMatch match;
  match.matched = walk.from(0, 0, false, match);
  if (!match.matched)
    match = {};
  if (tries != nullptr)
    *tries = walk.tries;
  return match;
}

} // namespace

ReferenceMatch referenceMatch(std::string_view subject, std::string_view expression, bool literal,
                              bool foldCase, const ReferenceLeadBytes& leadBytes,
                              std::size_t* tries) {
  return matchWith(subject, expression, literal, foldCase, Charset{leadBytes, false}, tries);
}

ReferenceMatch referenceMatchUtf8(std::string_view subject, std::string_view expression,
                                  bool literal, bool foldCase) {
  static constexpr ReferenceLeadBytes none{};
  return matchWith(subject, expression, literal, foldCase, Charset{none, true}, nullptr);
}
