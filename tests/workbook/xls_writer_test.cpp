/*
 * Tests write_xls_workbook, xls_workbook_bytes and compound_document by reading their output in
 * two ways: through xlrd via read_back_xls, and through a walk over the raw bytes written here.
 * That walk follows the compound document's header, DIFAT, FAT and directory to the "Workbook"
 * stream, then splits the stream into records. expect_sound_records then checks what xlrd does
 * not: record sizes, the two opening records, the sheet offset, the string-table counts and the
 * EXTSST buckets. The cases cover header-only books, long and non-Latin texts split across
 * CONTINUE records, ragged and empty rows, cut cell texts, a file big enough to need DIFAT
 * sectors, refusals at the sheet limits and failed writes.
 */
#include "workbook/xls_writer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/program_text.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"
#include "workbook/compound_document.h"
#include "workbook/xls_read_back.h"

namespace velmora {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Literals are UTF-8 but the writer is fed GBK text, so every cell passes through here.
std::string gbk(const std::string& utf8) {
    return gbk_from_utf8(utf8);
}

// ---- an independent walk over the compound document and its records ----

std::uint32_t u32_at(std::string_view bytes, size_t at) {
    // Little-endian, built from the highest byte down with a shift of 8 each step: bytes 01 02 03
    // 04 read as 0x04030201. Callers must keep at + 4 within bytes.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
// Two bytes, low byte first: 34 12 reads as 0x1234.
unsigned u16_at(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The FAT value that ends a chain; both the DIFAT walk and chain() stop on it.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;

// The "Workbook" stream, found through the header, the DIFAT, the FAT and
// the directory as any reader would; checks the structure on the way.
std::optional<std::string> workbook_stream(const std::string& file) {
    // The file must hold at least the 512-byte header plus one sector, be a whole number of
    // 512-byte sectors, and open with the compound-document signature.
    if (file.size() < 1024 || file.size() % 512 != 0 ||
        file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0) {
        ADD_FAILURE() << "not a compound document of whole sectors";
        return std::nullopt;
    }
    // The header is not counted as a sector: a 1024-byte file has one sector, id 0, which sector()
    // finds at byte 512 * (0 + 1) = 512.
    const size_t sector_count = file.size() / 512 - 1;
    auto sector = [&](std::uint32_t id) {
        return std::string_view(file).substr(512 * (id + 1), 512);
    };

    // The header gives the FAT sector count and holds at most 109 FAT sector ids from 0x4C. The
    // rest come from DIFAT sectors chained from 0x44, each holding 127 ids, with the next DIFAT id
    // in its last four bytes at offset 508.
    const std::uint32_t fat_count = u32_at(file, 0x2C);
    std::vector<std::uint32_t> fat_ids;
    for (size_t i = 0; i < 109 && fat_ids.size() < fat_count; ++i)
        fat_ids.push_back(u32_at(file, 0x4C + 4 * i));
    std::vector<std::uint32_t> difat_ids;
    for (std::uint32_t next = u32_at(file, 0x44); next != kEnd;) {
        // An id outside the file, or more DIFAT sectors than the file has sectors, means a broken
        // or looping chain, and the walk stops.
        if (next >= sector_count || difat_ids.size() > sector_count) {
            ADD_FAILURE() << "broken DIFAT chain";
            return std::nullopt;
        }
        difat_ids.push_back(next);
        const std::string_view difat = sector(next);
        for (size_t k = 0; k < 127 && fat_ids.size() < fat_count; ++k)
            fat_ids.push_back(u32_at(difat, 4 * k));
        next = u32_at(difat, 508);
    }
    // The header's DIFAT sector count at 0x48 must match the chain actually walked.
    EXPECT_EQ(difat_ids.size(), u32_at(file, 0x48));
    std::vector<std::uint32_t> fat;
    for (std::uint32_t id : fat_ids) {
        if (id >= sector_count) {
            ADD_FAILURE() << "FAT sector " << id << " outside the file";
            return std::nullopt;
        }
        // Each FAT sector holds 128 ids, one per sector of the file, so fat[id] names the sector
        // that follows id.
        for (size_t k = 0; k < 128; ++k) fat.push_back(u32_at(sector(id), 4 * k));
    }
    // Every sector needs a FAT entry, or a chain could index past the table.
    if (fat.size() < sector_count) {
        ADD_FAILURE() << "the FAT does not cover every sector";
        return std::nullopt;
    }
    // The FAT must mark its own sectors 0xFFFFFFFD and the DIFAT sectors 0xFFFFFFFC.
    for (std::uint32_t id : fat_ids) EXPECT_EQ(fat[id], 0xFFFFFFFDu) << "FAT sector " << id;
    for (std::uint32_t id : difat_ids) EXPECT_EQ(fat[id], 0xFFFFFFFCu) << "DIFAT sector " << id;

    // Collects a chain's sectors by following fat from start. An id outside the file, or more
    // bytes than the whole file holds, which only a loop can give, yields nullopt.
    auto chain = [&](std::uint32_t start) -> std::optional<std::string> {
        std::string bytes;
        for (std::uint32_t id = start; id != kEnd; id = fat[id]) {
            if (id >= sector_count || bytes.size() > file.size()) return std::nullopt;
            bytes.append(sector(id));
        }
        return bytes;
    };
    // Header offset 0x30 holds the directory's first sector.
    const std::optional<std::string> directory = chain(u32_at(file, 0x30));
    if (!directory) {
        ADD_FAILURE() << "broken directory chain";
        return std::nullopt;
    }
    // Directory names are UTF-16LE with a terminating zero unit: 8 letters plus the terminator
    // make 18 bytes, and the explicit length keeps the embedded zeros.
    const std::string workbook_name("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
    // Entries are 128 bytes each; a match needs both the name and the value 2 in byte 66, the type
    // this walk accepts as a stream.
    for (size_t at = 0; at + 128 <= directory->size(); at += 128) {
        const std::string_view entry = std::string_view(*directory).substr(at, 128);
        if (entry.substr(0, 18) != workbook_name || entry[66] != 2) continue;
        // The stream's size sits at entry offset 120 and its first sector at 116.
        const std::uint32_t size = u32_at(entry, 120);
        // Smaller streams would have to live in the mini stream.
        EXPECT_GE(size, u32_at(file, 0x38));
        const std::optional<std::string> stream = chain(u32_at(entry, 116));
        if (!stream || stream->size() < size) {
            ADD_FAILURE() << "broken Workbook chain";
            return std::nullopt;
        }
        // Chains are whole sectors, so the stream is cut to its recorded size.
        return stream->substr(0, size);
    }
    ADD_FAILURE() << "no Workbook stream";
    return std::nullopt;
}

// One record of the stream: its type, where its 4-byte header starts in the stream, and a view of
// its data, valid only while the stream string lives.
struct Record {
    unsigned type;
    size_t start;  // of the header
    std::string_view data;
};

// The records of the globals and the one sheet, up to the sheet's EOF.
std::vector<Record> records_of(std::string_view stream) {
    // Each record is a 16-bit type and a 16-bit length, followed by that many data bytes. The walk
    // stops after the second 0x000A record, the sheet's EOF, or with a failure at a header or
    // record that runs past the stream.
    std::vector<Record> records;
    int eofs = 0;
    for (size_t at = 0; eofs < 2;) {
        if (at + 4 > stream.size()) {
            ADD_FAILURE() << "stream ends inside a record header at " << at;
            break;
        }
        const unsigned type = u16_at(stream, at), length = u16_at(stream, at + 2);
        if (at + 4 + length > stream.size()) {
            ADD_FAILURE() << "record " << type << " runs past the stream";
            break;
        }
        records.push_back({type, at, stream.substr(at + 4, length)});
        if (type == 0x000A) ++eofs;
        at += 4 + length;
    }
    return records;
}

// What Excel relies on beyond what xlrd reads: record sizes, the sheet
// offset and the string-table index.
void expect_sound_records(const std::string& file) {
    // Record 0 must be 0x0809 with 0x0005 in its second field, and the record the sheet offset
    // points at must be 0x0809 with 0x0010 there.
    const std::optional<std::string> stream = workbook_stream(file);
    ASSERT_TRUE(stream);
    const std::vector<Record> records = records_of(*stream);
    ASSERT_GE(records.size(), 2u);
    ASSERT_EQ(records[0].type, 0x0809u);
    EXPECT_EQ(u16_at(records[0].data, 2), 0x0005u);

    // Gathers where the string table (0x00FC) and each CONTINUE (0x003C) begin; every EXTSST
    // bucket must point into one of them.
    std::set<size_t> string_record_starts;
    size_t sst_start = 0, unique = 0, total = 0, label_cells = 0;
    const Record* index = nullptr;
    const Record* sheet = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        // 8224 bytes is the most data a record may hold; longer text has to go on in CONTINUE
        // records.
        EXPECT_LE(record.data.size(), 8224u) << "record " << record.type;
        if (record.type == 0x00FC) {
            sst_start = record.start;
            // The string table opens with the total string uses, then the distinct strings; the
            // total must equal the count of 0x00FD cells.
            total = u32_at(record.data, 0);
            unique = u32_at(record.data, 4);
            string_record_starts.insert(record.start);
        } else if (record.type == 0x003C) {
            // A CONTINUE is accepted only right after the string table or another CONTINUE.
            ASSERT_GT(i, 0u);
            EXPECT_TRUE(string_record_starts.count(records[i - 1].start))
                << "CONTINUE after record " << records[i - 1].type;
            string_record_starts.insert(record.start);
        } else if (record.type == 0x00FF) {
            index = &record;
        } else if (record.type == 0x0085) {
            // The 0x0085 record's first field is the sheet's position in the stream, and it must
            // land on a record start.
            const size_t offset = u32_at(record.data, 0);
            for (const Record& candidate : records)
                if (candidate.start == offset) sheet = &candidate;
        } else if (record.type == 0x00FD) {
            ++label_cells;
        }
    }
    ASSERT_TRUE(sheet) << "the sheet offset points at no record";
    EXPECT_EQ(sheet->type, 0x0809u);
    EXPECT_EQ(u16_at(sheet->data, 2), 0x0010u);
    EXPECT_EQ(total, label_cells);
    ASSERT_TRUE(index) << "no EXTSST";
    // After a 2-byte strings-per-bucket count, each 8-byte bucket holds a string's absolute stream
    // position and its offset inside its record. For example, 500 distinct strings at 8 per bucket
    // need (500 + 7) / 8 = 63 buckets.
    const size_t per_bucket = u16_at(index->data, 0);
    const size_t buckets = (index->data.size() - 2) / 8;
    EXPECT_GE(per_bucket, 8u);
    EXPECT_EQ(buckets, (unique + per_bucket - 1) / per_bucket);
    for (size_t b = 0; b < buckets; ++b) {
        const size_t position = u32_at(index->data, 2 + 8 * b);
        const size_t offset = u16_at(index->data, 2 + 8 * b + 4);
        // position minus offset must be the start of the string table or of a CONTINUE, and offset
        // 4 or more puts the string past that record's header.
        EXPECT_TRUE(offset >= 4 && string_record_starts.count(position - offset))
            << "bucket " << b << " at " << position << " / " << offset;
        if (b == 0) {
            // The first string starts right after the table's 4-byte header and its two 4-byte
            // counts.
            EXPECT_EQ(position, sst_start + 4 + 8);
        }
    }
}

// ---- reading back with xlrd ----

// xlrd must find exactly `rows`: every cell text, or blank for an empty
// text, in the format "@", and nothing to complain about.
void expect_reads_back(const std::filesystem::path& file, const Rows& rows) {
    // Row lengths are compared too, so an empty row must read back with zero cells and an empty
    // text as a blank cell.
    const std::optional<JsonDocument> found = read_back_xls(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get_text("warnings"), "");
    EXPECT_EQ(found->get_number("sheets"), 1);
    EXPECT_EQ(found->count("cells"), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string row = "cells[" + std::to_string(r) + "]";
        ASSERT_EQ(found->count(row), static_cast<int>(rows[r].size())) << "row " << r;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string cell = row + "[" + std::to_string(c) + "]";
            EXPECT_EQ(found->get_text(cell + ".value"), rows[r][c]) << cell;
            EXPECT_EQ(found->get_text(cell + ".type"), rows[r][c].empty() ? "blank" : "text")
                << cell;
            EXPECT_EQ(found->get_text(cell + ".format"), "@") << cell;
        }
    }
}

Rows header() {
    return {{gbk("序号"), gbk("热点"), gbk("状态")}};
}

// Titles of assorted lengths, some one byte per character and some not, so
// strings break across CONTINUE records in both forms.
Rows long_list(int count) {
    // Rows 1 to 3 get an empty rank; every third title is ASCII with 40 to 129 trailing x's, and
    // the others are 30 to 79 GBK characters, so the break points fall at many different places.
    Rows rows = header();
    for (int i = 1; i <= count; ++i) {
        std::string title;
        if (i % 3 == 0) {
            title = "Breaking news " + std::to_string(i) + " " + std::string(40 + i % 90, 'x');
        } else {
            title = gbk("第") + std::to_string(i) + gbk("条：");
            static const char* const kWords[] = {"热", "点", "新", "闻", "标", "题", "微", "博"};
            for (int k = 0; k < 30 + i % 50; ++k) title += gbk(kWords[(i + k) % 8]);
        }
        rows.push_back({i <= 3 ? "" : std::to_string(i), title, ""});
    }
    return rows;
}

// Streams under 4096 bytes come back padded to 4096: 10 bytes read back as 4096 with those 10 in
// front, while 70000 bytes come back at exactly 70000.
TEST(CompoundDocument, HoldsItsStreamAndRefusesANameItsEntryCannotHold) {
    // Short streams are padded past the mini-stream cutoff; long ones kept whole.
    for (const size_t size : {size_t{10}, size_t{4096}, size_t{70000}}) {
        const std::string stream(size, 'x');
        const std::optional<std::string> found =
            workbook_stream(compound_document(u"Workbook", stream));
        ASSERT_TRUE(found.has_value()) << size;
        EXPECT_EQ(found->substr(0, size), stream) << size;
        EXPECT_EQ(found->size(), std::max<size_t>(size, 4096)) << size;
    }
    // A directory entry holds 31 units and the terminating zero.
    EXPECT_FALSE(compound_document(std::u16string(31, u'a'), "x").empty());
    // 32 units leave no room for the terminator, and the refusal shows as an empty result.
    EXPECT_TRUE(compound_document(std::u16string(32, u'a'), "x").empty());
}

// Each case is written to the same file name, read back by xlrd, then walked byte by byte.
TEST(XlsWriter, XlrdReadsBackEveryCellAsTextInTheTextFormat) {
    TempFolder temp("velmora_xls_");
    Rows ranks = header();
    for (int i = 1; i <= 50; ++i)
        ranks.push_back({std::to_string(i), gbk("标题") + std::to_string(i), ""});
    struct Case {
        const char* name;
        Rows rows;
    };
    // "500 long titles" forces CONTINUE records and many EXTSST buckets; "0042", "1e5" and "=1+1"
    // must come back as text, not as numbers or a formula; "no rows" must still give a readable
    // file.
    const Case cases[] = {
        {"header only", header()},
        {"ranks 1 to 50", ranks},
        {"500 long titles", long_list(500)},
        {"beyond Latin",
         {{gbk("Ελληνικά αβγ"), gbk("Привет мир"), gbk("ひらがな カタカナ")},
          {gbk("€100 ＡＢＣ　全角"), gbk("┌─┐ ①②③ ⅰⅱ"), gbk("café ü")},
          {"0042", "1e5", "=1+1"}}},
        {"ragged rows with an empty one",
         {{"a"}, {}, {"", "b", "", "c"}, {gbk("同"), gbk("同"), gbk("同")}}},
        {"no rows", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = temp.path() / "book.xls";
        ASSERT_TRUE(write_xls_workbook(file, c.rows));
        expect_reads_back(file, c.rows);
        const std::optional<std::string> bytes = read_whole_file(file);
        ASSERT_TRUE(bytes);
        expect_sound_records(*bytes);
    }
}

TEST(XlsWriter, LongTextsAreCutAtTheCellLimit) {
    TempFolder temp("velmora_xls_");
    // The limit counts characters, not bytes: the 'z' text is cut to exactly kXlsMaxCellChars, and
    // kXlsMaxCellChars - 1 'a's plus two GBK characters keeps only "汉", though it takes two bytes.
    const std::string wide = std::string(kXlsMaxCellChars - 1, 'a') + gbk("汉字");
    const Rows rows = {{std::string(kXlsMaxCellChars + 5, 'z'), wide}};
    const std::filesystem::path file = temp.path() / "long.xls";
    ASSERT_TRUE(write_xls_workbook(file, rows));
    expect_reads_back(file, {{std::string(kXlsMaxCellChars, 'z'),
                              std::string(kXlsMaxCellChars - 1, 'a') + gbk("汉")}});
}

// Lowercase hex of the SHA-256 of bytes, two digits per byte; pair has room for the zero that
// snprintf writes after them.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Over 7 MB the FAT no longer fits the header's 109 entries and goes on in
// DIFAT sectors.
TEST(XlsWriter, LargeWorkbookNeedsDifatSectors) {
    // 300 rows of 100 distinct cells, each carrying 240 characters of filler, so the file passes
    // what 109 FAT sectors can map: 109 × 128 sectors × 512 bytes = 7,143,424 bytes.
    TempFolder temp("velmora_xls_");
    Rows rows;
    std::string expected;
    std::string filler;
    for (int k = 0; k < 120; ++k) filler += gbk("数据");
    for (int r = 0; r < 300; ++r) {
        rows.emplace_back();
        for (int c = 0; c < 100; ++c) {
            rows.back().push_back(std::to_string(r) + gbk("行") + std::to_string(c) + gbk("列") +
                                  filler);
            // Joins all cells in UTF-8, with 0x1F between cells and 0x1E after each row; its
            // SHA-256 must equal the "sha256" the reader reports when digest is set.
            expected += (c ? "\x1f" : "") + utf8_from_gbk(rows.back().back());
        }
        expected += "\x1e";
    }
    const std::filesystem::path file = temp.path() / "large.xls";
    ASSERT_TRUE(write_xls_workbook(file, rows));
    const std::optional<std::string> bytes = read_whole_file(file);
    ASSERT_TRUE(bytes);
    // More than 109 FAT sectors, and a nonzero DIFAT sector count at 0x48.
    ASSERT_GT(u32_at(*bytes, 0x2C), 109u) << "too small to need a DIFAT";
    EXPECT_GT(u32_at(*bytes, 0x48), 0u);
    expect_sound_records(*bytes);

    const std::optional<JsonDocument> found = read_back_xls(file, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get_text("warnings"), "");
    EXPECT_EQ(found->get_number("rows"), 300);
    EXPECT_EQ(found->get_number("cols"), 100);
    EXPECT_EQ(found->get_text("sha256"), sha256_hex(expected));
    // The sets of cell types and formats the reader found must each hold only "text" and "@".
    EXPECT_EQ(found->get_text("types", true), "[\"text\"]");
    EXPECT_EQ(found->get_text("formats", true), "[\"@\"]");
}

TEST(XlsWriter, RowsBeyondTheSheetLimitsWriteNothing) {
    TempFolder temp("velmora_xls_");
    // One row or one column past the limits makes xls_workbook_bytes return an empty string and
    // write_xls_workbook return false without creating a file.
    const Rows too_many_rows(kXlsMaxRows + 1, std::vector<std::string>{"x"});
    const Rows too_many_columns = {std::vector<std::string>(kXlsMaxColumns + 1, "x")};
    EXPECT_EQ(xls_workbook_bytes(too_many_rows), "");
    EXPECT_EQ(xls_workbook_bytes(too_many_columns), "");
    EXPECT_FALSE(write_xls_workbook(temp.path() / "wide.xls", too_many_columns));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    // Right at the limits is fine.
    const Rows widest = {std::vector<std::string>(kXlsMaxColumns, "x")};
    // Exactly kXlsMaxColumns cells in one row is accepted and read back whole.
    ASSERT_TRUE(write_xls_workbook(temp.path() / "widest.xls", widest));
    expect_reads_back(temp.path() / "widest.xls", widest);
}

TEST(XlsWriter, AFailedWriteLeavesNoFileBehind) {
    TempFolder temp("velmora_xls_");
    // A missing parent folder and a folder in the way both fail; afterwards the blocking folder is
    // the only entry, so no temporary file remains.
    EXPECT_FALSE(write_xls_workbook(temp.path() / "missing" / "book.xls", header()));
    std::filesystem::create_directory(temp.path() / "taken.xls");
    EXPECT_FALSE(write_xls_workbook(temp.path() / "taken.xls", header()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"taken.xls"});
}

}  // namespace
}  // namespace velmora
