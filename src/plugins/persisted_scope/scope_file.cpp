#include "plugins/persisted_scope/scope_file.hpp"

#include "platform/platform.hpp"

namespace ardenfell::persisted_scope {

namespace {

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_texts(std::string& out, const std::vector<std::string>& texts) {
    put_u64(out, texts.size());
    for (const auto& text : texts) {
        put_u64(out, text.size());
        out += text;
    }
}

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool u64(std::uint64_t& value) {
        if (bytes_.size() - pos_ < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += 8;
        return true;
    }

    bool texts(std::vector<std::string>& out) {
        std::uint64_t count;
        if (!u64(count))
            return false;
        // The count comes from the file: nothing is reserved for it, a wrong one runs out of bytes.
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t length;
            if (!u64(length) || bytes_.size() - pos_ < length)
                return false;
            std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_),
                             static_cast<std::size_t>(length));
            pos_ += static_cast<std::size_t>(length);
            if (!platform::is_valid_utf8(text))
                return false;
            out.push_back(std::move(text));
        }
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string encode_scope(const Scope& scope) {
    std::string out;
    put_texts(out, scope.allowed_paths);
    put_texts(out, scope.forbidden_patterns);
    return out;
}

std::optional<Scope> decode_scope(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    Scope scope;
    if (!in.texts(scope.allowed_paths) || !in.texts(scope.forbidden_patterns))
        return std::nullopt;
    return scope;
}

}  // namespace ardenfell::persisted_scope
