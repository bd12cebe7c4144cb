/*
 * Converts between DNS wire bytes and DnsMessage. parse_message reads the 12-byte header, then the
 * questions and the three record sections, through Reader, which bounds-checks every read and
 * follows compression pointers. parse_records keeps the framing and hands each record's data to
 * parse_rdata, so a record with bad data is dropped while a broken frame refuses the whole
 * message. serialize_message writes through Writer, which compresses names against suffixes
 * already written, leaves the header counts at zero and patches them once it knows how many
 * questions and records passed the writability checks. rdata_key gives the cache a comparable form
 * of a record's data.
 */
#include "mdns/dns_message.hpp"

#include <unordered_map>

#include "common/ascii.hpp"

namespace ardenfell::mdns {
namespace {

// A pointer chain longer than this is a loop or an attack: a 255-byte name has at most 127 labels.
constexpr int kMaxPointerJumps = 126;

// Bounds-checked view of one packet. Each reader takes the position by reference, advances it only
// on success and returns false instead of reading past the end.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const { return data_.size(); }

    bool u8(std::size_t& pos, std::uint8_t& out) const {
        if (pos >= data_.size()) {
            return false;
        }
        out = data_[pos++];
        return true;
    }
    bool u16(std::size_t& pos, std::uint16_t& out) const {
        // Written as pos > size - 2 after checking the size, so the test cannot wrap. A 12-byte
        // packet accepts pos 10 but not pos 11.
        if (data_.size() < 2 || pos > data_.size() - 2) {
            return false;
        }
        out = static_cast<std::uint16_t>((data_[pos] << 8) | data_[pos + 1]);
        pos += 2;
        return true;
    }
    bool u32(std::size_t& pos, std::uint32_t& out) const {
        if (data_.size() < 4 || pos > data_.size() - 4) {
            return false;
        }
        out = (std::uint32_t{data_[pos]} << 24) | (std::uint32_t{data_[pos + 1]} << 16) |
              (std::uint32_t{data_[pos + 2]} << 8) | std::uint32_t{data_[pos + 3]};
        pos += 4;
        return true;
    }

    // Reads a possibly compressed name starting at pos; pos moves past the name as it stands in the stream.
    bool name(std::size_t& pos, DnsName& out) const {
        // After a failure, out may hold a partial name and pos is left untouched.
        out.labels.clear();
        std::size_t cursor = pos;
        // resume is where the stream continues after the name. It is set at the first pointer
        // only, because later jumps happen inside data that is read out of place.
        std::optional<std::size_t> resume;
        // length counts the wire bytes of the expanded name, starting at 1 for the terminating
        // zero. For "a.bc" it grows 1 → 3 → 6.
        std::size_t length = 1;
        int jumps = 0;
        while (true) {
            if (cursor >= data_.size()) {
                return false;
            }
            const std::uint8_t len = data_[cursor];
            // When the top two bits are set, this is a compression pointer. Its 14-bit offset is
            // the low six bits of this byte and all of the next one, so 0xC0 0x0C points to offset
            // 12, the first byte after the header.
            if ((len & 0xC0) == 0xC0) {
                if (cursor + 1 >= data_.size()) {
                    return false;
                }
                const std::size_t target = (std::size_t{len & 0x3Fu} << 8) | data_[cursor + 1];
                if (!resume) {
                    resume = cursor + 2;
                }
                // Jumps are counted instead of checked for loops, so a pointer to itself fails
                // after 127 jumps. A target past the end fails at once.
                if (++jumps > kMaxPointerJumps || target >= data_.size()) {
                    return false;
                }
                cursor = target;
                continue;
            }
            if ((len & 0xC0) != 0) {
                return false;  // extended label types are not used by mDNS
            }
            if (len == 0) {
                // A name without pointers ends right after its zero byte. Otherwise reading
                // resumes two bytes after the first pointer.
                pos = resume ? *resume : cursor + 1;
                return true;
            }
            // A label must lie wholly inside the packet. Its bytes are kept as they are, dots and
            // non-ASCII included.
            if (cursor + 1 + len > data_.size()) {
                return false;
            }
            length += std::size_t{len} + 1;
            // The 255-byte wire limit is applied to the expanded name, so pointers cannot build a
            // longer one.
            if (length > kMaxNameLength) {
                return false;
            }
            out.labels.emplace_back(reinterpret_cast<const char*>(data_.data() + cursor + 1), len);
            cursor += 1 + std::size_t{len};
        }
    }

  private:
    std::span<const std::uint8_t> data_;
};

// Reads the data of a known type; false when it is malformed (the record is then skipped).
bool parse_rdata(const Reader& reader, std::span<const std::uint8_t> packet, std::size_t start,
                 std::size_t end, std::uint16_t type, RecordData& out) {
    // end - start is the RDLENGTH that parse_records has already checked against the packet size,
    // so the subspan stays inside the packet.
    const std::size_t length = end - start;
    const auto field = packet.subspan(start, length);
    switch (type) {
        case dns_type::kA: {
            // Address data has a fixed size. Any other length makes the record malformed, and it
            // is skipped.
            if (length != 4) {
                return false;
            }
            AData a;
            std::copy(field.begin(), field.end(), a.bytes.begin());
            out = a;
            return true;
        }
        case dns_type::kAaaa: {
            if (length != 16) {
                return false;
            }
            AaaaData a;
            std::copy(field.begin(), field.end(), a.bytes.begin());
            out = a;
            return true;
        }
        case dns_type::kPtr: {
            PtrData ptr;
            std::size_t pos = start;
            // The target is read from the whole packet because its pointers may refer to earlier
            // names. pos > end catches a target whose bytes in the stream run past the rdata.
            if (!reader.name(pos, ptr.target) || pos > end) {
                return false;
            }
            out = std::move(ptr);
            return true;
        }
        case dns_type::kSrv: {
            SrvData srv;
            std::size_t pos = start;
            // Seven bytes is the least an SRV can take: three 16-bit fields plus the zero byte of
            // a root target.
            if (length < 7 || !reader.u16(pos, srv.priority) || !reader.u16(pos, srv.weight) ||
                !reader.u16(pos, srv.port) || !reader.name(pos, srv.target) || pos > end) {
                return false;
            }
            out = std::move(srv);
            return true;
        }
        case dns_type::kTxt: {
            TxtData txt;
            std::size_t pos = start;
            // Each string is a length byte followed by that many bytes. Empty rdata yields no
            // strings, and a length that reaches past end rejects the record.
            while (pos < end) {
                const std::size_t len = packet[pos];
                if (pos + 1 + len > end) {
                    return false;
                }
                txt.strings.emplace_back(reinterpret_cast<const char*>(packet.data() + pos + 1), len);
                pos += 1 + len;
            }
            out = std::move(txt);
            return true;
        }
        default:
            // Unknown types keep their raw bytes, so any name pointers inside them stay as they
            // came.
            out = OtherData{std::vector<std::uint8_t>(field.begin(), field.end())};
            return true;
    }
}

// Reads count records into out; false when the framing breaks (the whole message is then refused).
bool parse_records(const Reader& reader, std::span<const std::uint8_t> packet, std::size_t& pos,
                   std::uint16_t count, std::vector<ResourceRecord>& out, std::size_t& skipped) {
    // The fixed fields are read with pos by reference so the records follow one another. Any
    // failure here means the framing is lost, and the caller refuses the message.
    for (std::uint16_t i = 0; i < count; ++i) {
        ResourceRecord record;
        std::uint16_t rclass = 0;
        std::uint16_t rdlength = 0;
        if (!reader.name(pos, record.name) || !reader.u16(pos, record.type) || !reader.u16(pos, rclass) ||
            !reader.u32(pos, record.ttl) || !reader.u16(pos, rdlength)) {
            return false;
        }
        // After the successful reads, pos is at most the packet size, so this subtraction cannot
        // wrap.
        if (rdlength > packet.size() - pos) {
            return false;
        }
        // The top bit of the class is the mDNS cache-flush flag. It is split off so rclass
        // compares as a plain class.
        record.cache_flush = (rclass & 0x8000) != 0;
        record.rclass = rclass & 0x7FFF;
        const std::size_t start = pos;
        // pos moves past the rdata before the rdata is parsed, so a record skipped for bad data
        // still leaves the next record correctly framed.
        pos += rdlength;
        if (parse_rdata(reader, packet, start, pos, record.type, record.data)) {
            out.push_back(std::move(record));
        } else {
            ++skipped;
        }
    }
    return true;
}

// Appends big-endian fields to bytes. In serialize_message, bytes starts with the header, so the
// offsets recorded here are message offsets that compression pointers can use.
class Writer {
  public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    // Overwrites two bytes already written. It patches counts and lengths whose values are known
    // only later.
    void put_u16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
    }

    // Checked before any byte of a name is written, because name() writes whatever it is given.
    static bool writable(const DnsName& name) {
        for (const auto& label : name.labels) {
            if (label.empty() || label.size() > kMaxLabelLength) {
                return false;
            }
        }
        return name.wire_length() <= kMaxNameLength;
    }

    // Writes a name, pointing at an earlier copy of its longest known suffix. Suffixes are matched byte for
    // byte so the text read back is the text written.
    void name(const DnsName& name) {
        // Tries suffixes longest first, starting with the whole name, so the first match saves the
        // most bytes. Labels before the match are written out in full.
        for (std::size_t i = 0; i < name.labels.size(); ++i) {
            std::string suffix;
            for (std::size_t j = i; j < name.labels.size(); ++j) {
                // The suffix key is the wire form, length bytes included, and it matches
                // case-sensitively. "a.local" followed by "b.local" writes "local" once and then
                // points at it, but "a.Local" and "b.local" share nothing.
                suffix += static_cast<char>(name.labels[j].size());
                suffix += name.labels[j];
            }
            if (auto found = suffixes_.find(suffix); found != suffixes_.end()) {
                u16(static_cast<std::uint16_t>(0xC000 | found->second));
                return;
            }
            // A pointer holds 14 bits, so suffixes are remembered only at offsets below 0x3FFF.
            // Names written later are simply left uncompressed.
            if (bytes.size() < 0x3FFF) {
                suffixes_.emplace(std::move(suffix), static_cast<std::uint16_t>(bytes.size()));
            }
            u8(static_cast<std::uint8_t>(name.labels[i].size()));
            bytes.insert(bytes.end(), name.labels[i].begin(), name.labels[i].end());
        }
        // This is reached only when no suffix matched. The zero byte ends the name, and a name
        // with no labels is just this byte.
        u8(0);
    }

  private:
    std::unordered_map<std::string, std::uint16_t> suffixes_;
};

// Rejects a record the wire form cannot express: a bad owner or target name, a TXT string over 255
// bytes, or rdata over 65535 bytes. Such records are left out rather than written with a wrong
// length.
bool record_writable(const ResourceRecord& record) {
    if (!Writer::writable(record.name)) {
        return false;
    }
    if (auto* ptr = std::get_if<PtrData>(&record.data)) {
        return Writer::writable(ptr->target);
    }
    if (auto* srv = std::get_if<SrvData>(&record.data)) {
        return Writer::writable(srv->target);
    }
    if (auto* txt = std::get_if<TxtData>(&record.data)) {
        std::size_t total = 0;
        for (const auto& s : txt->strings) {
            if (s.size() > 255) {
                return false;
            }
            // Each string also costs its length byte, so two 100-byte strings make 202 bytes.
            total += s.size() + 1;
        }
        return total <= 0xFFFF;
    }
    if (auto* other = std::get_if<OtherData>(&record.data)) {
        return other->bytes.size() <= 0xFFFF;
    }
    return true;
}

void write_record(Writer& w, const ResourceRecord& record) {
    w.name(record.name);
    w.u16(record.type);
    // Puts the cache-flush flag back into the top bit of the class, the reverse of parse_records.
    w.u16(static_cast<std::uint16_t>((record.rclass & 0x7FFF) | (record.cache_flush ? 0x8000 : 0)));
    w.u32(record.ttl);
    // RDLENGTH is written as zero and patched at length_at once the size of the data, compressed
    // names included, is known.
    const std::size_t length_at = w.bytes.size();
    w.u16(0);
    const std::size_t start = w.bytes.size();
    std::visit(
        [&](const auto& data) {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, PtrData>) {
                w.name(data.target);
            } else if constexpr (std::is_same_v<T, SrvData>) {
                w.u16(data.priority);
                w.u16(data.weight);
                w.u16(data.port);
                w.name(data.target);
            } else if constexpr (std::is_same_v<T, TxtData>) {
                for (const auto& s : data.strings) {
                    w.u8(static_cast<std::uint8_t>(s.size()));
                    w.bytes.insert(w.bytes.end(), s.begin(), s.end());
                }
            } else {  // AData, AaaaData and OtherData: their bytes as they are
                w.bytes.insert(w.bytes.end(), data.bytes.begin(), data.bytes.end());
            }
        },
        record.data);
    w.put_u16(length_at, static_cast<std::uint16_t>(w.bytes.size() - start));
}

// Counts up to 0xFFFF, the most a header count can hold. Records beyond that are dropped like
// unwritable ones, so the count matches what was written.
std::uint16_t write_records(Writer& w, const std::vector<ResourceRecord>& records) {
    std::uint16_t written = 0;
    for (const auto& record : records) {
        if (written == 0xFFFF || !record_writable(record)) {
            continue;
        }
        write_record(w, record);
        ++written;
    }
    return written;
}

}  // namespace

// The root name has no labels and prints as ".". Other names get a dot after every label, so
// "local" comes out as "local.".
std::string DnsName::to_text() const {
    if (labels.empty()) {
        return ".";
    }
    std::string text;
    for (const auto& label : labels) {
        text += label;
        text += '.';
    }
    return text;
}

// One trailing dot is optional: "a.b" and "a.b." give the same name, and "" or "." give the root.
std::optional<DnsName> DnsName::from_text(std::string_view text) {
    DnsName name;
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return name;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "a..b", a leading dot and a second trailing dot, each of which leaves an empty
        // label.
        if (label.empty() || label.size() > kMaxLabelLength) {
            return std::nullopt;
        }
        name.labels.emplace_back(label);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // Checked after splitting. Four labels of 63 bytes make 1 + 4·64 = 257 wire bytes and are
    // refused.
    if (name.wire_length() > kMaxNameLength) {
        return std::nullopt;
    }
    return name;
}

// Each label is preceded by its length byte, so "ab.c" and "a.bc" differ. Labels are lowercased by
// ASCII rules, so "Foo.local." and "foo.LOCAL." share a key.
std::string DnsName::key() const {
    std::string key;
    for (const auto& label : labels) {
        key += static_cast<char>(label.size());
        for (char c : label) {
            key += ascii::to_lower(c);
        }
    }
    return key;
}

// Uncompressed wire size: a length byte per label plus the final zero, for example 5 for "a.b.".
std::size_t DnsName::wire_length() const {
    std::size_t length = 1;
    for (const auto& label : labels) {
        length += label.size() + 1;
    }
    return length;
}

std::optional<DnsMessage> parse_message(std::span<const std::uint8_t> packet) {
    // Fewer than 12 bytes cannot hold the header, and anything over kMaxMessageSize is refused
    // outright.
    if (packet.size() < 12 || packet.size() > kMaxMessageSize) {
        return std::nullopt;
    }
    Reader reader(packet);
    DnsMessage message;
    std::size_t pos = 0;
    std::uint16_t qd = 0, an = 0, ns = 0, ar = 0;
    // With at least 12 bytes, these six header reads cannot fail, so their results are not
    // checked.
    reader.u16(pos, message.id);
    reader.u16(pos, message.flags);
    reader.u16(pos, qd);
    reader.u16(pos, an);
    reader.u16(pos, ns);
    reader.u16(pos, ar);
    for (std::uint16_t i = 0; i < qd; ++i) {
        Question q;
        std::uint16_t qclass = 0;
        if (!reader.name(pos, q.name) || !reader.u16(pos, q.type) || !reader.u16(pos, qclass)) {
            return std::nullopt;
        }
        // The top bit of a question's class is the QU flag. It is kept apart from qclass, like the
        // cache-flush bit of records.
        q.unicast_response = (qclass & 0x8000) != 0;
        q.qclass = qclass & 0x7FFF;
        message.questions.push_back(std::move(q));
    }
    // All three record sections must frame cleanly. skipped_records sums the rdata failures across
    // them.
    if (!parse_records(reader, packet, pos, an, message.answers, message.skipped_records) ||
        !parse_records(reader, packet, pos, ns, message.authorities, message.skipped_records) ||
        !parse_records(reader, packet, pos, ar, message.additionals, message.skipped_records)) {
        return std::nullopt;
    }
    return message;
}

std::vector<std::uint8_t> serialize_message(const DnsMessage& message) {
    Writer w;
    w.u16(message.id);
    w.u16(message.flags);
    // Four zeros hold the places of QDCOUNT, ANCOUNT, NSCOUNT and ARCOUNT at offsets 4, 6, 8 and
    // 10, which are patched below.
    for (int i = 0; i < 4; ++i) {
        w.u16(0);
    }
    std::uint16_t questions = 0;
    for (const auto& q : message.questions) {
        // Questions with unwritable names are skipped and the count stops at 0xFFFF, so QDCOUNT
        // matches the questions actually written.
        if (questions == 0xFFFF || !Writer::writable(q.name)) {
            continue;
        }
        w.name(q.name);
        w.u16(q.type);
        w.u16(static_cast<std::uint16_t>((q.qclass & 0x7FFF) | (q.unicast_response ? 0x8000 : 0)));
        ++questions;
    }
    w.put_u16(4, questions);
    // The sections are written in the order their counts appear, at offsets 6, 8 and 10.
    w.put_u16(6, write_records(w, message.answers));
    w.put_u16(8, write_records(w, message.authorities));
    w.put_u16(10, write_records(w, message.additionals));
    return std::move(w.bytes);
}

// Names in PTR and SRV data compare without case through DnsName::key. TXT strings, address bytes
// and unknown data compare exactly as they are.
std::string rdata_key(const ResourceRecord& record) {
    return std::visit(
        [](const auto& data) -> std::string {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, PtrData>) {
                return data.target.key();
            } else if constexpr (std::is_same_v<T, SrvData>) {
                std::string key;
                for (std::uint16_t v : {data.priority, data.weight, data.port}) {
                    // The three SRV fields go in as big-endian byte pairs ahead of the target key,
                    // so two SRVs that differ only in port get different keys.
                    key += static_cast<char>(v >> 8);
                    key += static_cast<char>(v & 0xFF);
                }
                return key + data.target.key();
            } else if constexpr (std::is_same_v<T, TxtData>) {
                std::string key;
                for (const auto& s : data.strings) {
                    // Length bytes keep ["ab","c"] apart from ["a","bc"].
                    key += static_cast<char>(s.size());
                    key += s;
                }
                return key;
            } else {
                return std::string(data.bytes.begin(), data.bytes.end());
            }
        },
        record.data);
}

}  // namespace ardenfell::mdns
