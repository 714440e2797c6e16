/*
 * Reads a datafile in pieces of bounded size and hands its games one at a time to a callback.
 * dat_read and dat_read_bytes reset the reader with start, push pieces through feed and close with
 * finish. The first byte that is not blank makes feed choose the form: expat with the xml_
 * handlers, or text_feed, which cuts tokens for text_token. Both fill the same scratch game
 * through begin_game, begin_rom, rom_field and end_game. The state between pieces lives in
 * DatReader, and once a fault is recorded or the callback declines, failed() holds and the reading
 * winds down.
 */
#include "verify/dat.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <new>

#include "common/ascii.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// Unknown is zero, so the memset in start selects it; it lasts while only blanks have been read.
enum class DatForm : std::uint8_t { Unknown, Xml, Text };

// The XML parser's allocations, each counted against one budget: expat keeps a whole token
// (an attribute, a run of text) in memory before it hands it on, so a datafile's size alone
// would not bound what it holds.
struct ParserMemory {
    // Sum of the sizes expat asked for, without the block headers; it never passes
    // kDatParserMemory.
    std::size_t used;
    // Set when the budget refused a block, which tells that case from malloc itself failing.
    bool exceeded;
};

// Where the text form's parser stands: the block each open parenthesis belongs to.
enum class Block : std::uint8_t { Other, Game, Rom };

} // namespace

// Made once by the caller and used for one datafile after another, each reading starting it
// afresh.
struct DatReader {
    // The caller's scratch game, borrowed for one reading and overwritten by each game in turn.
    DatGame* game;
    DatGameFunction take;
    void* context;
    DatResult result;
    DatForm form;
    bool stopped; // the caller wants no more games
    // Bytes fed so far; zero also marks the first piece, the only one that can hold a byte-order
    // mark.
    std::uint64_t bytes;

    // The XML form.
    XML_Parser parser;
    ParserMemory memory;
    // Open elements or open parentheses. In XML the root is 1, a game 2 and its files 3; the text
    // form has no root, so a game is 1 and a file 2.
    int depth;
    bool root_seen;
    bool in_game;
    bool in_description;
    // Bytes of description gathered so far, since expat may deliver one text in several calls.
    std::size_t description_length;

    // The text form: the token being read, the key waiting for its value, the open blocks.
    char token[kDatNameSize];
    std::size_t token_length;
    // Also true for an empty pair of quotes, so that "" still counts as a value.
    bool in_token;
    bool in_quote;
    // The token came from quotes: a parenthesis in it is then plain text.
    bool quoted;
    char key[16];
    bool has_key;
    // Indexed by depth from 1 to kMaxDatDepth, hence the extra entry; entry 0 is not used.
    Block blocks[kMaxDatDepth + 1];
    bool any_block;
    // Counted here for the text form only; once the XML parser exists, its own count is reported.
    unsigned long line;

    std::uint8_t buffer[kDatReadSize]; // the file as read, a piece at a time
};

namespace {

// expat's allocation hooks take no context of their own: while a reader's parser runs on this
// thread, they count against that reader's budget, which this points them at.
thread_local ParserMemory* t_parser_memory;

// Each block carries its size in front, so that a reallocation or a free can count it back.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                         ? alignof(std::max_align_t)
                                         : sizeof(std::size_t);

// Comparing with what is left of the budget, instead of adding to `used`, cannot overflow: `used`
// never exceeds the budget. With 8,388,000 of the 8,388,608 bytes in use, a request for 608 passes
// and one for 609 is refused. A size that passes is also small enough for the header to be added.
void* counted_malloc(std::size_t size) {
    if (size > kDatParserMemory - t_parser_memory->used) {
        t_parser_memory->exceeded = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    t_parser_memory->used += size;
    return block + kBlockHeader;
}

// t_parser_memory must point at the budget the block was counted against, or the subtraction would
// upset another reader's count.
void counted_free(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    t_parser_memory->used -= size;
    std::free(block);
}

// Only growth is held against the budget: going from 100 to 300 bytes needs 200 left, and
// shrinking is never refused. On failure the old block and its count stay as they were, as
// realloc's contract asks.
void* counted_realloc(void* pointer, std::size_t size) {
    if (pointer == nullptr) return counted_malloc(size);
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    std::size_t old_size;
    std::memcpy(&old_size, block, sizeof old_size);
    if (size > old_size && size - old_size > kDatParserMemory - t_parser_memory->used) {
        t_parser_memory->exceeded = true;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    t_parser_memory->used = t_parser_memory->used - old_size + size;
    return grown + kBlockHeader;
}

const XML_Memory_Handling_Suite kCountedMemory = {counted_malloc, counted_realloc, counted_free};

// The parser can be null even in the XML form, when xml_begin could not make one; the reader's own
// count serves then.
unsigned long current_line(const DatReader& reader) {
    return reader.form == DatForm::Xml && reader.parser != nullptr
               ? static_cast<unsigned long>(XML_GetCurrentLineNumber(reader.parser))
               : reader.line;
}

// Records the first fault and stops the reading.
void fault(DatReader& reader, DatFault what, const char* detail = "") {
    // Later faults tend to follow from the first, so only the first is kept, with its line.
    if (reader.result.fault != DatFault::None) return;
    reader.result.fault = what;
    reader.result.line = current_line(reader);
    std::snprintf(reader.result.detail, sizeof reader.result.detail, "%s", detail);
    // XML_FALSE makes the stop final: XML_Parse returns an error, which xml_feed recognises as
    // this one. Expat may still make a few callbacks after it, so the element and text handlers
    // test failed() first.
    if (reader.form == DatForm::Xml && reader.parser != nullptr)
        XML_StopParser(reader.parser, XML_FALSE);
}

// A caller who wants no more games ends the reading too, but leaves the fault at None.
bool failed(const DatReader& reader) {
    return reader.result.fault != DatFault::None || reader.stopped;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_upper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Exactly 2 * `count` hexadecimal digits, either case, into `count` bytes.
bool parse_hex(const char* text, std::size_t length, std::uint8_t* bytes, std::size_t count) {
    if (length != 2 * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "3f" gives 3 << 4 | 15, which is 63. A bad digit later on leaves the earlier bytes
        // written, so the result counts only when true is returned.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Plain decimal digits only, with no sign or blanks: "700" builds up as 7, 70, 700. On failure
// `size` may hold part of a number.
bool parse_size(const char* text, std::size_t length, std::uint64_t& size) {
    if (length == 0 || length > 19) return false; // 19 digits always fit in 64 bits
    size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        size = size * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return true;
}

// `length` leaves out the NUL, so the longest name is 511 bytes; a longer one is a fault, never
// cut short.
bool copy_name(DatReader& reader, char (&to)[kDatNameSize], const char* text, std::size_t length) {
    if (length >= kDatNameSize) {
        fault(reader, DatFault::NameTooLong);
        return false;
    }
    std::memcpy(to, text, length);
    to[length] = '\0';
    return true;
}

// Clears what the last game left in the scratch space, so that a game without a name or
// description does not show its predecessor's. The entries in `roms` are left to begin_rom. Only
// finished games are counted, so the fault comes at the start of the one after the 1,048,576th.
void begin_game(DatReader& reader) {
    if (reader.result.games == kMaxDatGames) {
        fault(reader, DatFault::TooManyGames);
        return;
    }
    DatGame& game = *reader.game;
    game.name[0] = '\0';
    game.description[0] = '\0';
    game.rom_count = 0;
}

// Null means the fault is already recorded. The pointer leads into the scratch game and holds only
// until that is reused.
DatRom* begin_rom(DatReader& reader) {
    DatGame& game = *reader.game;
    if (game.rom_count == kMaxGameRoms) {
        fault(reader, DatFault::TooManyRoms);
        return nullptr;
    }
    DatRom& rom = game.roms[game.rom_count++];
    // The slot may hold a file of an earlier game: its has_ flags must go, or old hashes would
    // pass for this file's.
    rom = DatRom{};
    return &rom;
}

// The game is counted before the callback sees it, so one that ends the reading is included in the
// total.
void end_game(DatReader& reader) {
    ++reader.result.games;
    if (!reader.take(reader.context, *reader.game)) {
        reader.stopped = true;
        if (reader.form == DatForm::Xml) XML_StopParser(reader.parser, XML_FALSE);
    }
}

// One field of a file, in either form: the ones compared are read, the others passed over.
void rom_field(DatReader& reader, DatRom& rom, const char* key, const char* value,
               std::size_t length) {
    if (std::strcmp(key, "name") == 0) {
        copy_name(reader, rom.name, value, length);
    } else if (std::strcmp(key, "size") == 0) {
        // An empty value fails to parse and is a fault, unlike an absent field, which just leaves
        // its flag false.
        rom.has_size = parse_size(value, length, rom.size);
        if (!rom.has_size) fault(reader, DatFault::BadNumber, "size");
    } else if (std::strcmp(key, "crc") == 0) {
        std::uint8_t crc[4] = {};
        rom.has_crc = parse_hex(value, length, crc, sizeof crc);
        // The digits are written highest first: "0a1b2c3d" becomes 0x0a1b2c3d on any processor.
        rom.crc = static_cast<std::uint32_t>(crc[0]) << 24 |
                  static_cast<std::uint32_t>(crc[1]) << 16 |
                  static_cast<std::uint32_t>(crc[2]) << 8 | crc[3];
        if (!rom.has_crc) fault(reader, DatFault::BadNumber, "crc");
    } else if (std::strcmp(key, "md5") == 0) {
        rom.has_md5 = parse_hex(value, length, rom.md5, kMd5Size);
        if (!rom.has_md5) fault(reader, DatFault::BadNumber, "md5");
    } else if (std::strcmp(key, "sha1") == 0) {
        rom.has_sha1 = parse_hex(value, length, rom.sha1, kSha1Size);
        if (!rom.has_sha1) fault(reader, DatFault::BadNumber, "sha1");
    }
}

// ---- The XML form --------------------------------------------------------------------------

void XMLCALL xml_start(void* data, const XML_Char* element, const XML_Char** attributes) {
    DatReader& reader = *static_cast<DatReader*>(data);
    if (failed(reader)) return;
    // Counted before any other test, so that elements the reader passes over are held to the limit
    // too.
    if (++reader.depth > kMaxDatDepth) {
        fault(reader, DatFault::TooDeep);
        return;
    }
    if (reader.depth == 1) {
        // MAME's own lists have another root and call their games machines.
        reader.root_seen = true;
        if (std::strcmp(element, "datafile") != 0 && std::strcmp(element, "mame") != 0)
            fault(reader, DatFault::NotADat);
        return;
    }
    if (reader.depth == 2 &&
        (std::strcmp(element, "game") == 0 || std::strcmp(element, "machine") == 0)) {
        begin_game(reader);
        reader.in_game = true;
        // Expat passes names and values in turn, ended by a null name, hence the step of two.
        for (const XML_Char** a = attributes; a[0] != nullptr && !failed(reader); a += 2)
            if (std::strcmp(a[0], "name") == 0)
                copy_name(reader, reader.game->name, a[1], std::strlen(a[1]));
        return;
    }
    // Only direct children of a game matter; children of another second-level element, such as a
    // header, are passed over.
    if (reader.depth != 3 || !reader.in_game) return;
    if (std::strcmp(element, "description") == 0) {
        reader.in_description = true;
        reader.description_length = 0;
        // A second description in the same game replaces the first instead of being joined to it.
        reader.game->description[0] = '\0';
    } else if (std::strcmp(element, "rom") == 0) {
        DatRom* rom = begin_rom(reader);
        for (const XML_Char** a = attributes; rom != nullptr && a[0] != nullptr && !failed(reader);
             a += 2)
            rom_field(reader, *rom, a[0], a[1], std::strlen(a[1]));
    }
}

// `depth` is still that of the element being closed, and is lowered last, so the tests here use
// the same numbers as xml_start.
void XMLCALL xml_end(void* data, const XML_Char*) {
    DatReader& reader = *static_cast<DatReader*>(data);
    if (failed(reader)) return;
    if (reader.depth == 3) reader.in_description = false;
    if (reader.depth == 2 && reader.in_game) {
        reader.in_game = false;
        end_game(reader);
    }
    --reader.depth;
}

void XMLCALL xml_text(void* data, const XML_Char* text, int length) {
    DatReader& reader = *static_cast<DatReader*>(data);
    // The depth test leaves out text of elements nested inside the description.
    if (failed(reader) || !reader.in_description || reader.depth != 3) return;
    const auto size = static_cast<std::size_t>(length);
    // Room for the NUL is kept: with 500 bytes held, 12 remain, so 11 more fit and 12 are refused.
    // The text comes without a NUL of its own, which is why one is written after each piece.
    if (size >= kDatNameSize - reader.description_length) {
        fault(reader, DatFault::NameTooLong);
        return;
    }
    std::memcpy(reader.game->description + reader.description_length, text, size);
    reader.description_length += size;
    reader.game->description[reader.description_length] = '\0';
}

// Called at the declaration, before the entity can be used. The built-in ones such as &amp; need
// no declaration and pass.
void XMLCALL xml_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    fault(*static_cast<DatReader*>(data), DatFault::Entities);
}

bool xml_begin(DatReader& reader) {
    reader.memory = ParserMemory{};
    // Must come before the parser is made, since making it already allocates through the counting
    // hooks.
    t_parser_memory = &reader.memory;
    // No encoding is forced, so the document's own mark or declaration decides. The last null
    // turns namespace handling off, and element names arrive as written.
    reader.parser = XML_ParserCreate_MM(nullptr, &kCountedMemory, nullptr);
    if (reader.parser == nullptr) return false;
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, xml_start, xml_end);
    XML_SetCharacterDataHandler(reader.parser, xml_text);
    XML_SetEntityDeclHandler(reader.parser, xml_entity);
    XML_SetParamEntityParsing(reader.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
}

void xml_feed(DatReader& reader, const std::uint8_t* bytes, std::size_t length, bool last) {
    // XML_Parse takes an int: the read size keeps every piece far below its limit.
    t_parser_memory = &reader.memory;
    if (XML_Parse(reader.parser, reinterpret_cast<const char*>(bytes), static_cast<int>(length),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR)
        return;
    // A handler's fault or a caller's stop also surfaces as an error from XML_Parse. Without this
    // test, a reading the caller ended would be reported as not well-formed.
    if (failed(reader)) return;
    const XML_Error error = XML_GetErrorCode(reader.parser);
    if (error == XML_ERROR_NO_MEMORY && reader.memory.exceeded)
        fault(reader, DatFault::PieceTooLarge);
    else
        fault(reader, DatFault::NotWellFormed, XML_ErrorString(error));
}

// ---- The text form ---------------------------------------------------------------------------

Block open_block(const DatReader& reader) {
    return reader.depth > 0 ? reader.blocks[reader.depth] : Block::Other;
}

// Tokens alternate between a key and its value, where a value may be a block in parentheses. In
// game ( name "X" ), `game` waits as the key, "(" opens a Game block at depth 1, `name` becomes
// the key, X goes to the game's name, and ")" hands the game over and returns to depth 0.
void text_token(DatReader& reader) {
    const char* token = reader.token;
    const std::size_t length = reader.token_length;
    const bool bare = !reader.quoted;
    if (bare && length == 1 && token[0] == '(') {
        if (!reader.has_key) {
            fault(reader, DatFault::NotADat);
            return;
        }
        if (reader.depth == kMaxDatDepth) {
            fault(reader, DatFault::TooDeep);
            return;
        }
        // Blocks of no interest are still followed, so that their parentheses balance, but their
        // values are dropped.
        Block block = Block::Other;
        if (reader.depth == 0 &&
            (std::strcmp(reader.key, "game") == 0 || std::strcmp(reader.key, "machine") == 0)) {
            block = Block::Game;
            begin_game(reader);
        } else if (reader.depth == 1 && open_block(reader) == Block::Game &&
                   std::strcmp(reader.key, "rom") == 0) {
            block = begin_rom(reader) != nullptr ? Block::Rom : Block::Other;
        }
        reader.blocks[++reader.depth] = block;
        // The block was the key's value, so the next token is a key again.
        reader.has_key = false;
        reader.any_block = true;
        return;
    }
    if (bare && length == 1 && token[0] == ')') {
        // A closing parenthesis needs an open one, and no key may be left without its value.
        if (reader.depth == 0 || reader.has_key) {
            fault(reader, DatFault::NotADat);
            return;
        }
        // Before the depth drops, because open_block looks at the current depth. A Rom block needs
        // nothing here: begin_rom has already counted it.
        if (open_block(reader) == Block::Game) end_game(reader);
        --reader.depth;
        return;
    }
    if (!reader.has_key) {
        // Keys are short words; a longer one is none the reader knows.
        std::snprintf(reader.key, sizeof reader.key, "%.*s", static_cast<int>(length), token);
        if (length >= sizeof reader.key) reader.key[0] = '\0';
        reader.has_key = true;
        return;
    }
    reader.has_key = false;
    DatGame& game = *reader.game;
    if (open_block(reader) == Block::Game) {
        if (std::strcmp(reader.key, "name") == 0) copy_name(reader, game.name, token, length);
        if (std::strcmp(reader.key, "description") == 0)
            copy_name(reader, game.description, token, length);
    } else if (open_block(reader) == Block::Rom) {
        // The last file begun; rom_count is at least 1, as a Rom block is opened only when
        // begin_rom succeeded.
        rom_field(reader, game.roms[game.rom_count - 1], reader.key, token, length);
    }
}

// Does nothing between tokens, so callers may use it at every blank and delimiter.
void text_end_token(DatReader& reader) {
    if (!reader.in_token) return;
    reader.in_token = false;
    reader.token[reader.token_length] = '\0';
    text_token(reader);
}

void text_add(DatReader& reader, char c) {
    if (!reader.in_token) {
        reader.in_token = true;
        reader.token_length = 0;
    }
    // Leaves room for the NUL that text_end_token writes. The limit holds for each token, in
    // skipped blocks too.
    if (reader.token_length == kDatNameSize - 1) {
        fault(reader, DatFault::NameTooLong);
        return;
    }
    reader.token[reader.token_length++] = c;
}

// Takes one byte at a time and keeps its place in the reader, so a token or quote cut between two
// pieces carries on in the next.
void text_feed(DatReader& reader, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length && !failed(reader); ++i) {
        const char c = static_cast<char>(bytes[i]);
        // Inside quotes, blanks and parentheses are ordinary bytes, and no escape exists: the next
        // quote mark ends the token.
        if (reader.in_quote) {
            if (c == '"') {
                reader.in_quote = false;
                text_end_token(reader);
            } else if (c == '\n' || c == '\r') {
                fault(reader, DatFault::Unfinished); // a quote that runs to the line's end
            } else {
                text_add(reader, c);
            }
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            text_end_token(reader);
        } else if (c == '"') {
            // A quote also ends a bare word it touches: name"X" gives `name` and then X.
            text_end_token(reader);
            reader.in_quote = true;
            reader.quoted = true;
            reader.in_token = true;
            reader.token_length = 0;
        } else if (c == '(' || c == ')') {
            // Parentheses stand alone even without blanks: rom(name gives three tokens. `quoted`
            // is cleared first, as an earlier quoted token may have left it set.
            text_end_token(reader);
            reader.quoted = false;
            text_add(reader, c);
            text_end_token(reader);
        } else {
            if (!reader.in_token) reader.quoted = false;
            text_add(reader, c);
        }
        // Counted after the byte, so that a fault at a line's end is told on that line.
        if (c == '\n') ++reader.line;
    }
}

void text_finish(DatReader& reader) {
    if (failed(reader)) return;
    // The last token may run up to the end of the bytes, with no blank after it to end it.
    text_end_token(reader);
    if (failed(reader)) return;
    if (reader.in_quote || reader.depth != 0 || reader.has_key)
        fault(reader, DatFault::Unfinished);
    else if (!reader.any_block)
        fault(reader, DatFault::NotADat);
}

// ---- Either form -----------------------------------------------------------------------------

bool blank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void feed(DatReader& reader, const std::uint8_t* bytes, std::size_t length, bool last) {
    if (failed(reader)) return;
    // Taken before the count grows, or no piece would ever be the first.
    const bool first = reader.bytes == 0;
    reader.bytes += length;
    // Tested before the piece is parsed; exactly 268,435,456 bytes still pass.
    if (reader.bytes > kMaxDatBytes) {
        fault(reader, DatFault::TooLarge);
        return;
    }
    if (reader.form == DatForm::Unknown) {
        // The first byte that is not blank, after any UTF-8 byte-order mark, tells the form.
        std::size_t at = 0;
        if (first && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            at = 3;
        // Where the blanks begin: the text form is given them as well, so that text_feed counts
        // their line ends.
        std::size_t mark = at;
        while (at < length && blank(bytes[at]))
            ++at;
        if (at < length) {
            reader.form = bytes[at] == '<' ? DatForm::Xml : DatForm::Text;
            if (reader.form == DatForm::Xml && !xml_begin(reader)) {
                fault(reader, DatFault::PieceTooLarge);
                return;
            }
            // The XML parser takes the byte-order mark itself; the text form has no use for it.
            if (reader.form == DatForm::Xml) mark = 0;
            bytes += mark;
            length -= mark;
        } else {
            // A piece of blanks is dropped, but its line ends count towards a text form that
            // starts in a later piece.
            for (std::size_t i = 0; i < length; ++i)
                reader.line += bytes[i] == '\n' ? 1 : 0;
        }
    }
    // Not an alternative to the search above: the piece that settles the form is parsed at once.
    // An empty last piece must reach the parser too, since it tells expat that the document ends.
    if (reader.form == DatForm::Xml) xml_feed(reader, bytes, length, last);
    if (reader.form == DatForm::Text) {
        text_feed(reader, bytes, length);
        if (last) text_finish(reader);
    }
    // Nothing but blanks, or nothing at all.
    if (last && reader.form == DatForm::Unknown) fault(reader, DatFault::NotADat);
    if (last && reader.form == DatForm::Xml && !failed(reader) && !reader.root_seen)
        fault(reader, DatFault::NotADat);
}

void start(DatReader& reader, DatGame& game, DatGameFunction take, void* context) {
    // Zero is the right start for nearly every field, and a null parser tells finish there is none
    // to free. An earlier parser must already have been freed, as its pointer is lost here.
    std::memset(static_cast<void*>(&reader), 0, sizeof reader);
    reader.game = &game;
    reader.take = take;
    reader.context = context;
    reader.result = DatResult{};
    reader.line = 1;
}

DatResult finish(DatReader& reader) {
    // XML_ParserFree returns its blocks through counted_free, which needs the budget in place; it
    // is detached only afterwards, so that it cannot point at a reader since freed.
    t_parser_memory = &reader.memory;
    if (reader.parser != nullptr) XML_ParserFree(reader.parser);
    reader.parser = nullptr;
    t_parser_memory = nullptr;
    return reader.result;
}

} // namespace

DatReader* dat_reader_new() {
    // The fields are left unset here; start gives them their values at each reading.
    return new (std::nothrow) DatReader;
}

void dat_reader_free(DatReader* reader) {
    delete reader;
}

DatResult dat_read(DatReader& reader, const char* path, DatGame& game, DatGameFunction take,
                   void* context) {
    start(reader, game, take, context);
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) {
        // No parser exists yet, so there is nothing for finish to release.
        reader.result.fault = DatFault::CannotOpen;
        return reader.result;
    }
    for (;;) {
        const std::size_t got = std::fread(reader.buffer, 1, sizeof reader.buffer, file);
        // Tested before the piece is fed, so that a failed read is not taken for the datafile's
        // end and reported as an unfinished one.
        if (got < sizeof reader.buffer && std::ferror(file) != 0) {
            fault(reader, DatFault::ReadFailed);
            break;
        }
        // A file of exactly 65,536 bytes fills the first read, and an empty second one then marks
        // the end.
        const bool last = got < sizeof reader.buffer;
        feed(reader, reader.buffer, got, last);
        if (last || failed(reader)) break;
    }
    std::fclose(file);
    return finish(reader);
}

DatResult dat_read_bytes(DatReader& reader, const std::uint8_t* bytes, std::size_t length,
                         DatGame& game, DatGameFunction take, void* context) {
    start(reader, game, take, context);
    // In pieces, as a file is read, so that a token cut between two reads is tried too.
    std::size_t at = 0;
    // Runs at least once, so that zero bytes still reach feed as a last piece and are refused as
    // no datafile. 70,000 bytes go in as 65,536 and then 4,464, the second marked as last.
    do {
        const std::size_t piece = length - at < kDatReadSize ? length - at : kDatReadSize;
        feed(reader, bytes + at, piece, at + piece == length);
        at += piece;
    } while (at < length && !failed(reader));
    return finish(reader);
}

} // namespace zidura
