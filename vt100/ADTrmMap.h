// The two tables the VT100 emulator keeps outside its code, both loaded from resources of the
// program in the "AHT3" record format:
// - the keyboard map (resource "ADVT100KeyMap") turns a PC key, with its shift state and the
//   terminal's modes, into the bytes a VT100 sends for the matching key, in three lookups:
//   "\x25" -> "VK_LEFT", "VK_LEFT" -> "DEC_LEFTc", "DEC_LEFT1" -> "\e[D";
// - the character-set map (resource "ADVT100CharSet") says, for each VT100 character set and
//   character, which font and which glyph of that font draw it, so that the painter can show
//   the line-drawing set with the glyphs of the OEM font "Terminal".
//
// Resource format (integers little-endian): "AHT3", a 32-bit record count N, N records, "AHT3".
// A string in a record is a length byte (at most 63) and that many bytes. A keyboard record is
// (name, value); a character-set record is (set name, font name, character byte, glyph byte).
// A missing, wrongly signed or cut-short resource, or one with a longer string, leaves the map
// empty; nothing is read past the resource's end.
//
// Threads: both maps belong to their emulator and are used only on the GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The resources the VT100 emulator loads its maps from.
constexpr std::string_view kVT100KeyMapResource = "ADVT100KeyMap";
constexpr std::string_view kVT100CharSetResource = "ADVT100CharSet";

// The font name that stands for the terminal control's own font.
constexpr std::string_view kDefaultFontName = "<Default>";

// Strings in the maps are at most this long: the resources hold none longer, and values are cut
// to it when read back.
constexpr std::size_t kMaxMapString = 63;

// A growable zero-terminated character buffer: the glyphs of the run being collected.
class TCharQueue {
  public:
    TCharQueue();

    void Append(char ch);
    void Clear();
    // A copy of the text that the caller owns (zero-terminated through c_str()).
    std::string CopyText() const { return std::string(buffer_.data(), length_); }

    const char* Data() const { return buffer_.data(); }
    std::size_t Length() const { return length_; }
    std::size_t Capacity() const { return buffer_.size(); }

  private:
    std::vector<char> buffer_;  // its size is the capacity; the text is zero-terminated
    std::size_t length_ = 0;
};

// Names to values with hashed lookup; the first value stored for a name stays.
class TAdKeyboardMapping {
  public:
    // Chains of about four entries for the 221 shipped records: a key-down costs up to three
    // lookups.
    static constexpr std::size_t kBucketCount = 57;

    TAdKeyboardMapping() = default;
    ~TAdKeyboardMapping();
    TAdKeyboardMapping(const TAdKeyboardMapping&) = delete;
    TAdKeyboardMapping& operator=(const TAdKeyboardMapping&) = delete;

    // False when name is already present; otherwise stores copies of both.
    bool AddPair(std::string_view name, std::string_view value);
    // The value stored for name (names compare byte for byte), or empty text.
    void Lookup(std::string_view name, std::string& value) const;
    void Clear();
    // Replaces the contents with the records of the named resource (empty when it is unusable).
    void ReadFromResource(std::string_view resourceName);

    std::size_t Count() const { return count_; }

  private:
    struct TEntry {
        std::string name;
        std::string value;
        TEntry* next;
    };

    // Chains, newest entry first.
    std::array<TEntry*, kBucketCount> buckets_{};
    std::size_t count_ = 0;
};

// (character set, character) to (font, glyph), with hashed lookup, and the splitting of a
// run of cells into runs of one font each for the painter.
class TAdCharSetMapping {
  public:
    // Chains of about three entries for the 603 shipped records: the painter looks up every
    // visible character on each repaint.
    static constexpr std::size_t kBucketCount = 199;

    TAdCharSetMapping();
    ~TAdCharSetMapping();
    TAdCharSetMapping(const TAdCharSetMapping&) = delete;
    TAdCharSetMapping& operator=(const TAdCharSetMapping&) = delete;

    // Adds one entry per character fromChar..toChar of setName, character c drawn as glyph
    // firstGlyph + (c - fromChar) of fontName. Adds nothing and returns false when any of those
    // characters already has an entry.
    bool AddRange(std::string_view setName, std::uint8_t fromChar, std::uint8_t toChar,
                  std::string_view fontName, std::uint8_t firstGlyph);
    // Discards pending runs and all entries.
    void Clear();
    // Replaces the contents with the records of the named resource (empty when it is unusable).
    void ReadFromResource(std::string_view resourceName);

    // Translates text of setName into glyphs and queues them as runs of one font each, in
    // order. A character without an entry is drawn as itself with kDefaultFontName.
    void SplitIntoRuns(std::string_view setName, std::string_view text);
    // Hands out the oldest queued run (font name cut to kMaxMapString); false when none is left.
    bool NextRun(std::string& fontName, std::string& text);

    // Every distinct font name of the entries once (compared without case), in bucket order.
    void ListFontNames(std::vector<std::string>& list) const;

    std::size_t Count() const { return count_; }

  private:
    struct TEntry {
        std::string setName;
        std::string fontName;
        std::uint8_t ch;
        std::uint8_t glyph;
        TEntry* next;
    };
    // A queued run; records are recycled through a free list, since the painter splits every
    // visible cell run on each repaint.
    struct TRun {
        std::string fontName;
        std::string glyphs;
        TRun* next = nullptr;
    };

    // Every character's entry of one set (null: none), made the first time the set is
    // split and dropped whenever the entries change: the painter splits every visible
    // cell on each repaint, and a table costs less than a hashed look-up per cell.
    using TSetTable = std::array<const TEntry*, 256>;

    const TEntry* Find(std::string_view setName, std::uint8_t ch) const;
    const TSetTable& TableFor(std::string_view setName);
    void QueueRun(std::string_view fontName);
    void DiscardRuns();

    // Chains, newest entry first.
    std::array<TEntry*, kBucketCount> buckets_{};
    std::size_t count_ = 0;
    std::vector<std::pair<std::string, std::unique_ptr<TSetTable>>> setTables_;
    TCharQueue queue_;
    TRun* runHead_ = nullptr;  // oldest pending run
    TRun* runTail_ = nullptr;  // newest pending run
    TRun* freeRuns_ = nullptr;
    std::vector<std::unique_ptr<TRun>> runStore_;  // owns every run record, pending or free
};

}  // namespace velmora
