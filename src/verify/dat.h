// A preservation group's datafile: the games it lists, each with the files of its dump and
// their sizes and hashes. Two forms are read, told apart by their first byte: the Logiqx XML
// datafile (<datafile><game name="…"><description>…</description><rom name="…" size="…"
// crc="…" md5="…" sha1="…"/></game></datafile>) and clrmamepro's text form (game ( name "…"
// description "…" rom ( name "…" size … crc … md5 … sha1 … ) )).
//
// A datafile comes from anywhere, so it is read game by game: each is handed to the caller as
// soon as it is complete and then forgotten, and memory never grows with the datafile. Whatever
// could make a reader work without end is bounded and refused with what was met: the datafile's
// size, the depth of its elements, the length of a name, the games and the files of one game,
// and the parser's own memory. DTD entity declarations are refused outright: a datafile needs
// none, and they are how a small file asks for an unbounded expansion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/hashes.h"

namespace zidura {

inline constexpr std::size_t kDatNameSize = 512;          // bytes of a name or description, NUL too
inline constexpr std::size_t kMaxGameRoms = 256;          // files of one game: 99 tracks and more
inline constexpr std::uint32_t kMaxDatGames = 1u << 20;   // games of one datafile
inline constexpr std::uint64_t kMaxDatBytes = 256u << 20; // bytes of one datafile
inline constexpr int kMaxDatDepth = 16;                   // elements or parentheses inside another
inline constexpr std::size_t kDatParserMemory = 8u << 20; // bytes the XML parser may hold at once
inline constexpr std::size_t kDatReadSize = 64 * 1024;    // bytes read at a time

// One file of a game. A hash the datafile does not give is not compared.
struct DatRom {
    char name[kDatNameSize];
    std::uint64_t size;
    std::uint32_t crc;
    std::uint8_t md5[kMd5Size];
    std::uint8_t sha1[kSha1Size];
    bool has_size;
    bool has_crc;
    bool has_md5;
    bool has_sha1;
};

struct DatGame {
    char name[kDatNameSize];
    char description[kDatNameSize];
    DatRom roms[kMaxGameRoms];
    std::size_t rom_count;
};

enum class DatFault : std::uint8_t {
    None,
    CannotOpen,
    ReadFailed,
    NotWellFormed, // the XML parser's own complaint, in `detail`
    NotADat,       // well-formed, but no datafile of either form
    TooLarge,      // more than kMaxDatBytes bytes
    PieceTooLarge, // one element or text that would take the parser more than its memory
    TooDeep,
    NameTooLong,
    TooManyGames,
    TooManyRoms,
    Entities,
    BadNumber,  // a size or a hash that is not one
    Unfinished, // the text form ends inside a game, a quote or parentheses
};

struct DatResult {
    DatFault fault;
    unsigned long line; // where the fault was met, from 1
    char detail[128];   // the parser's words for NotWellFormed, the field for BadNumber
    std::uint32_t games;
};

// Takes each game once it is complete. False stops the reading without a fault.
using DatGameFunction = bool (*)(void* context, const DatGame& game);

// The reader's state and its read buffer (dat.cpp), made once and passed to each reading.
struct DatReader;

// Null when there is no memory for it.
DatReader* dat_reader_new();
void dat_reader_free(DatReader* reader);

// Reads the datafile at `path`; `game` is scratch space for the game being read (large, so the
// caller decides where it lives).
DatResult dat_read(DatReader& reader, const char* path, DatGame& game, DatGameFunction take,
                   void* context);

// The same from bytes in memory, for the fuzzer and the tests.
DatResult dat_read_bytes(DatReader& reader, const std::uint8_t* bytes, std::size_t length,
                         DatGame& game, DatGameFunction take, void* context);

} // namespace zidura
