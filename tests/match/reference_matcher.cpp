#include "tests/match/reference_matcher.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::basic_string<unsigned char>;

enum class Kind { Text, Set, Any, End };
enum class Times { Once, ZeroOrMore, OneOrMore };

// Range: a class member, both bounds as 16-bit character values.
struct Range {
  bool doubleByte;
  unsigned low;
  unsigned high;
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

struct Reader {
  Bytes e;
  const ReferenceLeadBytes& table;
  std::vector<Item> items;

  bool lead(unsigned char b) const {
    for (std::size_t i = 0; i < 16; i += 2) {
      if (table[i] == 0 || table[i + 1] == 0)
        return false;
      if (table[i] <= b && b <= table[i + 1])
        return true;
    }
    return false;
  }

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
    // The last character is two bytes when a walk from the run's start
    // reaches run.size() - 2 as the start of a double-byte character.
    std::size_t p = 0;
    std::size_t last = 0;
    while (p < run.size()) {
      last = p;
      p += lead(run[p]) ? 2 : 1;
    }
    const std::size_t width = p == run.size() && run.size() - last == 2 ? 2 : 1;
    const unsigned value =
        width == 2 ? run[run.size() - 2] * 256u + run.back() : unsigned{run.back()};
    run.resize(run.size() - width);
    if (!run.empty())
      text(run);
    Item item{Kind::Set};
    item.set.push_back({width == 2, value, value});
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
      const bool doubleByte = lead(e[j]);
      if (doubleByte && j + 1 == n)
        return false;
      const unsigned value = doubleByte ? e[j] * 256u + e[j + 1] : e[j];
      j += doubleByte ? 2 : 1;
      if (pending) {
        if (low.doubleByte != doubleByte || low.low > value)
          return false;
        item.set.push_back({doubleByte, low.low, value});
        pending = false;
      } else if (j < n && e[j] == '-' && !lead('-')) {
        pending = true;
        low = {doubleByte, value, value};
        ++j;
      } else {
        item.set.push_back({doubleByte, value, value});
      }
    }
    // The port's reading of a range left open, as in [ab-]: b and '-' are members.
    if (pending) {
      item.set.push_back(low);
      item.set.push_back({false, '-', '-'});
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
      if (secondByte) {
        run += b;
        secondByte = false;
        escaped = false;
        canRepeat = true;
      } else if (lead(b)) {
        run += b;
        secondByte = true;
      } else if (escaped) {
        run += b;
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

  // same: n bytes of the subject at c against text, letters folded on
  // request except the byte after a lead byte of the subject.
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
      if (range.doubleByte != (width == 2))
        continue;
      if (width == 2) {
        const unsigned value = first * 256u + subject[c + 1];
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
      // A lead byte cut off by the subject end counts as one byte.
      const std::size_t width = reader.lead(subject[c]) && c + 1 < end() ? 2 : 1;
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
    const std::size_t width = p + 1 < end() && reader.lead(subject[p]) ? 2 : 1;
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
      // inside a double-byte character.
      for (std::size_t e = span.longest + 1; e-- > span.shortest;) {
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
        p += p < end() && reader.lead(subject[p]) ? 2 : 1;
      if (p > end())
        return false;
    }
  }
};

Bytes bytesOf(std::string_view text) {
  return Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace

ReferenceMatch referenceMatch(std::string_view subject, std::string_view expression, bool literal,
                              bool foldCase, const ReferenceLeadBytes& leadBytes,
                              std::size_t* tries) {
  if (tries != nullptr)
    *tries = 0;
  Reader reader{bytesOf(expression.substr(0, expression.find('\0'))), leadBytes, {}};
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
