/*
 * Keeps two hash tables filled from binary resources: one from key names to strings, one from a
 * character set and character to a font and glyph. Loading clears the table first and again on a
 * damaged resource, so a failed load leaves it empty. For drawing, SplitIntoRuns looks up each
 * character in a cached 256-entry table per set and queues stretches of equal font, which NextRun
 * then hands out in text order. Run records move between that queue and a free list, while the
 * cached tables point straight at the hash entries and are dropped whenever entries change.
 */
#include "vt100/ADTrmMap.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <utility>

#include "platform/Resources.h"

namespace velmora {

namespace {

// The queue starts with room for 32 characters and grows by as many: runs are short, a line
// at most.
constexpr std::size_t kQueueStep = 32;

constexpr std::string_view kSignature = "AHT3";

// The ELF hash, started from seed: spreads short names with common prefixes ("DEC_KP5k",
// "DEC_KP6k") well across a small table.
std::uint32_t ElfHash(std::string_view text, std::uint32_t seed = 0) {
    // The top four bits are folded back and cleared at each step, so the shift never loses bits.
    // With seed 1 and text "A" the result is (1 << 4) + 65 = 81.
    std::uint32_t h = seed;
    for (unsigned char c : text) {
        h = (h << 4) + c;
        const std::uint32_t high = h & 0xF0000000u;
        if (high != 0) h ^= high >> 24;
        h &= ~high;
    }
    return h;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    // The length test comes first because std::equal reads as many characters from b as a has. The
    // casts matter: toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string_view CutToMax(std::string_view text) {
    return text.substr(0, kMaxMapString);
}

// Reads a resource in the record format; every read checks the bytes that are left, so a
// resource cut short anywhere is noticed and nothing past its end is touched.
class TRecordReader {
  public:
    explicit TRecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Signature() {
        // at_ never passes the size, so this unsigned subtraction cannot wrap. The other reads
        // rely on the same rule.
        if (bytes_.size() - at_ < kSignature.size()) return false;
        const bool same =
            std::equal(kSignature.begin(), kSignature.end(), bytes_.begin() + at_,
                       [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
        at_ += kSignature.size();
        return same;
    }

    bool Count(std::uint32_t& count) {
        if (bytes_.size() - at_ < 4) return false;
        count = 0;
        // Low byte first in the resource, so it is read from the last byte down: 05 01 00 00 gives
        // 0x105 = 261.
        for (int i = 3; i >= 0; --i)
            count = (count << 8) | bytes_[at_ + static_cast<std::size_t>(i)];
        at_ += 4;
        return true;
    }

    bool Byte(std::uint8_t& value) {
        if (at_ >= bytes_.size()) return false;
        value = bytes_[at_++];
        return true;
    }

    // A length byte and that many bytes. A length above kMaxMapString is refused: the
    // resources hold none, so the resource is not ours or is damaged.
    bool String(std::string_view& text) {
        std::uint8_t length = 0;
        if (!Byte(length) || length > kMaxMapString) return false;
        if (bytes_.size() - at_ < length) return false;
        // A view into the resource's own bytes, not a copy; the maps copy it when they store an
        // entry.
        text = std::string_view(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Reads every record with readRecord; true when the whole resource is sound. The caller clears
// its map first and again when this fails.
template <typename ReadRecord>
bool ReadRecords(std::string_view resourceName, ReadRecord readRecord) {
    const std::optional<std::span<const std::uint8_t>> bytes = FindResource(resourceName);
    if (!bytes) return false;
    TRecordReader reader(*bytes);
    std::uint32_t count = 0;
    if (!reader.Signature() || !reader.Count(count)) return false;
    // The count comes from the resource and may be damaged; the loop needs no storage for it and
    // ends at the first record that does not fit.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readRecord(reader)) return false;
    }
    // The same signature must follow the last record, which catches a count that disagrees with
    // the records present.
    return reader.Signature();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCharQueue

TCharQueue::TCharQueue() : buffer_(kQueueStep, '\0') {}

void TCharQueue::Append(char ch) {
    // Room for the new character and the closing zero: with 31 characters held, 33 exceeds 32 and
    // the buffer grows to 64.
    if (length_ + 2 > buffer_.size()) buffer_.resize(buffer_.size() + kQueueStep, '\0');
    buffer_[length_++] = ch;
    buffer_[length_] = '\0';
}

void TCharQueue::Clear() {
    // The buffer keeps its size, so later runs reuse it without allocating.
    length_ = 0;
    buffer_[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// TAdKeyboardMapping

TAdKeyboardMapping::~TAdKeyboardMapping() {
    Clear();
}

bool TAdKeyboardMapping::AddPair(std::string_view name, std::string_view value) {
    // A reference to the bucket slot itself, so assigning head below puts the new entry at the
    // front of the chain.
    TEntry*& head = buckets_[ElfHash(name) % kBucketCount];
    for (const TEntry* e = head; e != nullptr; e = e->next) {
        if (e->name == name) return false;
    }
    head = new TEntry{std::string(name), std::string(value), head};
    ++count_;
    return true;
}

void TAdKeyboardMapping::Lookup(std::string_view name, std::string& value) const {
    for (const TEntry* e = buckets_[ElfHash(name) % kBucketCount]; e != nullptr; e = e->next) {
        if (e->name == name) {
            // Values are stored whole and cut only here.
            value.assign(CutToMax(e->value));
            return;
        }
    }
    // An unknown name and a name stored with an empty value look the same to the caller.
    value.clear();
}

void TAdKeyboardMapping::Clear() {
    for (TEntry*& head : buckets_) {
        while (head != nullptr) delete std::exchange(head, head->next);
    }
    count_ = 0;
}

void TAdKeyboardMapping::ReadFromResource(std::string_view resourceName) {
    Clear();
    const bool sound = ReadRecords(resourceName, [this](TRecordReader& reader) {
        std::string_view name, value;
        if (!reader.String(name) || !reader.String(value)) return false;
        AddPair(name, value);  // a duplicate name is refused: the first record wins
        return true;
    });
    // Drops the records added before the damage was noticed, so no half-filled map remains.
    if (!sound) Clear();
}

// ---------------------------------------------------------------------------------------------
// TAdCharSetMapping

TAdCharSetMapping::TAdCharSetMapping() = default;

TAdCharSetMapping::~TAdCharSetMapping() {
    Clear();
}

const TAdCharSetMapping::TEntry* TAdCharSetMapping::Find(std::string_view setName,
                                                         std::uint8_t ch) const {
    // The character seeds the hash, which spreads one set's characters over the buckets. AddRange
    // must compute the bucket in the same way or entries would not be found.
    for (const TEntry* e = buckets_[ElfHash(setName, ch) % kBucketCount]; e != nullptr;
         e = e->next) {
        if (e->ch == ch && e->setName == setName) return e;
    }
    return nullptr;
}

bool TAdCharSetMapping::AddRange(std::string_view setName, std::uint8_t fromChar,
                                 std::uint8_t toChar, std::string_view fontName,
                                 std::uint8_t firstGlyph) {
    // Checks the whole range before adding anything, so a refused range leaves the map unchanged.
    // The counter is an int because a byte would wrap after 255 and never end the loop.
    for (int c = fromChar; c <= toChar; ++c) {
        if (Find(setName, static_cast<std::uint8_t>(c)) != nullptr) return false;
    }
    // Cached tables hold null for unmapped characters and would hide the new entries.
    setTables_.clear();
    for (int c = fromChar; c <= toChar; ++c) {
        const auto ch = static_cast<std::uint8_t>(c);
        TEntry*& head = buckets_[ElfHash(setName, ch) % kBucketCount];
        // Glyphs count up with the characters: for a range from 97 with firstGlyph 1, character 99
        // gets 1 + (99 - 97) = 3.
        head = new TEntry{std::string(setName), std::string(fontName), ch,
                          static_cast<std::uint8_t>(firstGlyph + (c - fromChar)), head};
        ++count_;
    }
    return true;
}

void TAdCharSetMapping::Clear() {
    DiscardRuns();
    // These tables point at the entries deleted below, so they have to go as well.
    setTables_.clear();
    for (TEntry*& head : buckets_) {
        while (head != nullptr) delete std::exchange(head, head->next);
    }
    count_ = 0;
}

void TAdCharSetMapping::ReadFromResource(std::string_view resourceName) {
    Clear();
    const bool sound = ReadRecords(resourceName, [this](TRecordReader& reader) {
        std::string_view setName, fontName;
        std::uint8_t ch = 0, glyph = 0;
        if (!reader.String(setName) || !reader.String(fontName) || !reader.Byte(ch) ||
            !reader.Byte(glyph)) {
            return false;
        }
        AddRange(setName, ch, ch, fontName, glyph);  // a duplicate is refused: the first wins
        return true;
    });
    if (!sound) Clear();
}

void TAdCharSetMapping::DiscardRuns() {
    while (runHead_ != nullptr) {
        TRun* run = std::exchange(runHead_, runHead_->next);
        // Records are recycled, not deleted; runStore_ owns them throughout.
        run->next = std::exchange(freeRuns_, run);
    }
    runTail_ = nullptr;
}

void TAdCharSetMapping::QueueRun(std::string_view fontName) {
    TRun* run = freeRuns_;
    if (run != nullptr) {
        freeRuns_ = run->next;
    } else {
        runStore_.push_back(std::make_unique<TRun>());
        run = runStore_.back().get();
    }
    run->fontName.assign(fontName);
    // The length is passed explicitly, so a glyph code of zero does not end the run.
    run->glyphs.assign(queue_.Data(), queue_.Length());
    run->next = nullptr;
    if (runTail_ != nullptr) {
        runTail_->next = run;
    } else {
        runHead_ = run;
    }
    runTail_ = run;
}

const TAdCharSetMapping::TSetTable& TAdCharSetMapping::TableFor(std::string_view setName) {
    for (const auto& [name, table] : setTables_)
        if (name == setName) return *table;
    // Built on the first use of a set, also for an unknown one, whose table is all null. Each
    // table has its own allocation, so a returned reference survives growth of setTables_ and ends
    // only when AddRange or Clear empties it.
    auto table = std::make_unique<TSetTable>();
    for (int c = 0; c < 256; ++c)
        (*table)[static_cast<std::size_t>(c)] = Find(setName, static_cast<std::uint8_t>(c));
    setTables_.emplace_back(std::string(setName), std::move(table));
    return *setTables_.back().second;
}

void TAdCharSetMapping::SplitIntoRuns(std::string_view setName, std::string_view text) {
    // Returns before DiscardRuns, so with empty text the runs still queued from an earlier call
    // stay.
    if (text.empty()) return;
    DiscardRuns();
    queue_.Clear();
    const TSetTable& entries = TableFor(setName);

    // Views the font name inside an entry, which is fine because no entry changes during the loop.
    std::string_view current;
    bool haveCurrent = false;
    for (char c : text) {
        const auto ch = static_cast<std::uint8_t>(c);
        std::string_view font = kDefaultFontName;
        char glyph = c;
        if (const TEntry* e = entries[ch]) {
            font = e->fontName;
            glyph = static_cast<char>(e->glyph);
        }
        // Takes the first character's font without queueing, otherwise an empty run would come out
        // first.
        if (!haveCurrent) {
            current = font;
            haveCurrent = true;
        }
        // Names are compared, not entries, so neighbours from different entries with one font
        // share a run. If only "b" is mapped to another font, "abc" gives three runs.
        if (font != current) {
            QueueRun(current);
            queue_.Clear();
            current = font;
        }
        queue_.Append(glyph);
    }
    // The loop queues a run only on a font change, so the last one is still pending here; it has
    // at least one glyph because text is not empty.
    QueueRun(current);
}

bool TAdCharSetMapping::NextRun(std::string& fontName, std::string& text) {
    if (runHead_ == nullptr) return false;
    TRun* run = std::exchange(runHead_, runHead_->next);
    // Without this the next QueueRun would link onto a record that is already on the free list.
    if (runHead_ == nullptr) runTail_ = nullptr;
    fontName.assign(CutToMax(run->fontName));
    text.assign(run->glyphs);
    // Recycled only after its strings have been copied out, since the next QueueRun may overwrite
    // them.
    run->next = std::exchange(freeRuns_, run);
    return true;
}

void TAdCharSetMapping::ListFontNames(std::vector<std::string>& list) const {
    list.clear();
    for (const TEntry* head : buckets_) {
        for (const TEntry* e = head; e != nullptr; e = e->next) {
            // Names differing only in case count as one font, and the spelling met first is kept.
            // The order follows the buckets, not the order of adding.
            const bool known = std::any_of(list.begin(), list.end(), [e](const std::string& n) {
                return SameTextNoCase(n, e->fontName);
            });
            if (!known) list.push_back(e->fontName);
        }
    }
}

}  // namespace velmora
