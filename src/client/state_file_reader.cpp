#include "client/state_file_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Text stays in nodes of its own: the XPath string value of an element
// leaves out text stored in the elements below it.
constexpr unsigned kParseOptions = pugi::parse_default;
constexpr size_t kBlockBytes = 1 << 20;
constexpr size_t npos = std::string::npos;

// What the lookups read of each element kind (file_state_source.cpp,
// file_lookups.cpp). A reader of another child must be added here.
struct KeptKind {
    const char* element;
    const char* children[8];
};

const KeptKind kKept[] = {
    {"project", {"master_url", "project_name", "hostid", "non_cpu_intensive"}},
    {"app", {"name", "user_friendly_name"}},
    {"app_version", {"app_name", "version_num", "platform", "file_ref", "flops"}},
    {"workunit",
     {"name", "app_name", "file_ref", "rsc_fpops_est", "rsc_fpops_bound", "rsc_memory_bound", "rsc_disk_bound"}},
    {"result", {"name", "state", "exit_status", "final_cpu_time", "final_elapsed_time", "plan_class"}},
};

const KeptKind* kept_kind(const char* name) {
    for (const KeptKind& kind : kKept) {
        if (std::strcmp(kind.element, name) == 0) return &kind;
    }
    return nullptr;
}

bool kept_child(const KeptKind& kind, const char* name) {
    for (const char* child : kind.children) {
        if (child != nullptr && std::strcmp(child, name) == 0) return true;
    }
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte of an element name, as the parser accepts it.
bool starts_name(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file read a block at a time into `text`; positions are offsets into
// `text`, stable until drop().
class BlockInput {
public:
    explicit BlockInput(std::FILE* file) : file_(file) {}

    const std::string& text() const { return text_; }
    bool failed() const { return failed_; }

    // Makes text() at least `size` bytes long; false at the end of the file.
    bool have(size_t size) {
        while (text_.size() < size) {
            if (!more()) return false;
        }
        return true;
    }
    template <size_t N>
    bool starts_with(size_t at, const char (&prefix)[N]) {
        return have(at + N - 1) && std::memcmp(text_.data() + at, prefix, N - 1) == 0;
    }
    // The first `needle` at or after `from`, reading on as needed.
    template <size_t N>
    size_t find(const char (&needle)[N], size_t from) {
        const std::string_view wanted(needle, N - 1);
        for (;;) {
            const size_t found = std::string_view(text_).find(wanted, from);
            if (found != npos) return found;
            if (text_.size() >= wanted.size()) from = std::max(from, text_.size() - wanted.size() + 1);
            if (!more()) return npos;
        }
    }
    // The first `c` at or after `from`, reading on as needed.
    size_t find_char(char c, size_t from) {
        for (;;) {
            if (from < text_.size()) {
                const void* found = std::memchr(text_.data() + from, c, text_.size() - from);
                if (found != nullptr) return static_cast<size_t>(static_cast<const char*>(found) - text_.data());
                from = text_.size();
            }
            if (!more()) return npos;
        }
    }
    // The first of `a`, `b` or `c` at or after `from`, reading on as needed.
    size_t find_any(char a, char b, char c, size_t from) {
        for (;;) {
            for (; from < text_.size(); ++from) {
                const char x = text_[from];
                if (x == a || x == b || x == c) return from;
            }
            if (!more()) return npos;
        }
    }
    // Room for the parser to work on a piece in place.
    char* writable(size_t at) { return &text_[at]; }
    // Forgets the text before `at`, which becomes offset 0.
    size_t drop(size_t at) {
        if (at < kBlockBytes) return at;
        text_.erase(0, at);
        return 0;
    }

private:
    bool more() {
        if (failed_) return false;
        const size_t old_size = text_.size();
        text_.resize(old_size + kBlockBytes);
        const size_t got = std::fread(&text_[old_size], 1, kBlockBytes, file_);
        text_.resize(old_size + got);
        if (got == 0) {
            failed_ = std::ferror(file_) != 0;
            return false;
        }
        // An embedded NUL ends the text for the parser: a shape left to it.
        if (std::memchr(text_.data() + old_size, '\0', got) != nullptr) {
            text_.resize(old_size);
            failed_ = true;
            return false;
        }
        return true;
    }

    std::FILE* file_;
    std::string text_;
    bool failed_ = false;
};

// Reads the file as <client_state> followed by elements, comments and
// white space, each element parsed on its own. Returns false on any other
// shape, or when an element does not parse: the whole parse decides then.
class PieceReader {
public:
    PieceReader(std::FILE* file, pugi::xml_document& document) : input_(file), document_(document) {}

    bool read() {
        size_t at = skip_space(0);
        if (!input_.starts_with(at, "<client_state>")) return false;
        root_ = document_.append_child("client_state");
        at += std::strlen("<client_state>");
        for (;;) {
            at = input_.drop(skip_space(at));
            if (input_.starts_with(at, "</client_state>")) return only_space_after(at + std::strlen("</client_state>"));
            if (input_.starts_with(at, "<!--")) {
                const size_t end = input_.find("-->", at + 4);
                if (end == npos) return false;
                at = end + 3;
                continue;
            }
            if (!input_.have(at + 2) || input_.text()[at] != '<' || !starts_name(input_.text()[at + 1])) return false;
            const size_t end = element_end(at);
            if (end == npos || !keep_element(at, end)) return false;
            at = end;
        }
    }

private:
    size_t skip_space(size_t at) {
        while (input_.have(at + 1) && is_space(input_.text()[at])) ++at;
        return at;
    }

    bool only_space_after(size_t at) {
        at = skip_space(at);
        return !input_.have(at + 1) && !input_.failed();
    }

    // The offset of the '>' closing the tag opened at `at`, quotes kept whole.
    size_t tag_close(size_t at) {
        for (size_t i = at + 1;;) {
            i = input_.find_any('>', '"', '\'', i);
            if (i == npos) return npos;
            const char c = input_.text()[i];
            if (c == '>') return i;
            const size_t quote_end = input_.find_char(c, i + 1);  // the matching quote
            if (quote_end == npos) return npos;
            i = quote_end + 1;
        }
    }

    // Just past the end of the element whose start tag is at `at`; npos
    // when the element runs past the file or holds a declaration.
    size_t element_end(size_t at) {
        int depth = 0;
        for (;;) {
            at = input_.find_char('<', at);
            if (at == npos || !input_.have(at + 2)) return npos;
            const char next = input_.text()[at + 1];
            size_t end = npos;
            if (next == '!') {
                if (input_.starts_with(at, "<!--")) {
                    end = input_.find("-->", at + 4);
                } else if (input_.starts_with(at, "<![CDATA[")) {
                    end = input_.find("]]>", at + 9);
                } else {
                    return npos;  // a declaration inside an element
                }
                if (end == npos) return npos;
                at = end + 3;
            } else if (next == '?') {
                end = input_.find("?>", at + 2);
                if (end == npos) return npos;
                at = end + 2;
            } else if (next == '/') {
                end = input_.find_char('>', at + 2);
                if (end == npos) return npos;
                at = end + 1;
                if (--depth == 0) return at;
            } else if (starts_name(next)) {
                end = tag_close(at);
                if (end == npos) return npos;
                const bool empty_element = input_.text()[end - 1] == '/';
                at = end + 1;
                if (!empty_element) ++depth;
                if (depth == 0) return at;
            } else {
                return npos;
            }
            if (depth < 0) return npos;
        }
    }

    // Parses the element in [begin, end) and keeps what the lookups read.
    bool keep_element(size_t begin, size_t end) {
        // Parsed where it lies: the piece is not looked at again once its
        // kept children are copied out.
        const pugi::xml_parse_result parsed =
            piece_.load_buffer_inplace(input_.writable(begin), end - begin, kParseOptions, pugi::encoding_utf8);
        pugi::xml_node element = piece_.first_child();
        if (!parsed || element.type() != pugi::node_element || element.next_sibling()) return false;
        const KeptKind* kind = kept_kind(element.name());
        if (kind == nullptr) return true;
        pugi::xml_node kept = root_.append_child(element.name());
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && kept_child(*kind, child.name())) kept.append_copy(child);
        }
        return true;
    }

    BlockInput input_;
    pugi::xml_document& document_;
    pugi::xml_document piece_;
    pugi::xml_node root_;
};

}  // namespace

bool read_state_file_whole(const std::string& path, pugi::xml_document& document) {
    return static_cast<bool>(document.load_file(path.c_str(), kParseOptions, pugi::encoding_auto));
}

StateFileRead read_state_file(const std::string& path, pugi::xml_document& document) {
    document.reset();
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file) return StateFileRead::failed;
        if (PieceReader(file.get(), document).read()) return StateFileRead::pieces;
    }
    document.reset();
    if (read_state_file_whole(path, document)) return StateFileRead::whole;
    document.reset();  // the parser leaves what it read before the fault
    return StateFileRead::failed;
}
