#include "platform/arguments.h"

namespace zidura {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Where the split writes: every byte goes through put, which refuses the one past the end.
struct Output {
    char* text;
    std::size_t size;
    std::size_t used;
    bool full;
};

void put(Output& out, char c) {
    if (out.used == out.size) {
        out.full = true;
        return;
    }
    out.text[out.used++] = c;
}

void put_backslashes(Output& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        put(out, '\\');
}

// The program's name: a path, whose backslashes are never escapes.
const char* program_name(const char* at, Output& out) {
    if (*at == '"') {
        for (++at; *at != '\0' && *at != '"'; ++at)
            put(out, *at);
        if (*at == '"') ++at;
    } else {
        for (; *at != '\0' && !blank(*at); ++at)
            put(out, *at);
    }
    return at;
}

// One argument after the name, from `at` (not a blank); returns where it ends.
const char* argument(const char* at, Output& out) {
    bool quoted = false;
    while (*at != '\0' && (quoted || !blank(*at))) {
        if (*at == '\\') {
            std::size_t count = 0;
            for (; *at == '\\'; ++at)
                ++count;
            if (*at != '"') {
                put_backslashes(out, count);
                continue;
            }
            if (count % 2 == 0) {
                put_backslashes(out, count / 2); // the quote that follows is a quote
                continue;
            }
            if (quoted && (at[1] == '\0' || blank(at[1]))) {
                // A path's trailing backslash before the closing quote, not an escape.
                put_backslashes(out, count / 2 + 1);
                quoted = false;
                ++at;
                continue;
            }
            put_backslashes(out, count / 2);
            put(out, '"');
            ++at;
            continue;
        }
        if (*at == '"') {
            if (quoted && at[1] == '"') {
                put(out, '"');
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        put(out, *at++);
    }
    return at;
}

} // namespace

int split_command_line(const char* line, char* text, std::size_t text_size, char** arguments,
                       int max_arguments) {
    Output out{text, text_size, 0, false};
    int count = 0;
    const char* at = line;
    bool first = true;
    for (;;) {
        if (!first)
            while (blank(*at))
                ++at;
        if (*at == '\0' && !first) break;
        if (count == max_arguments) return -1;
        const std::size_t start = out.used;
        at = first ? program_name(at, out) : argument(at, out);
        put(out, '\0');
        if (out.full) return -1;
        arguments[count++] = text + start;
        first = false;
    }
    arguments[count] = nullptr;
    return count;
}

} // namespace zidura
