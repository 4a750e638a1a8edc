#include "workbook/xls_writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "net/encodings.h"
#include "platform/file_io.h"
#include "workbook/compound_document.h"
#include "workbook/little_endian.h"

namespace velmora {
namespace {

// ---- BIFF8 records ----

enum RecordType : std::uint16_t {
    kRecordEof = 0x000A,
    kRecordCalcPrecision = 0x000E,
    kRecordProtect = 0x0012,
    kRecordPassword = 0x0013,
    kRecordWindowProtect = 0x0019,
    kRecordDate1904 = 0x0022,
    kRecordFont = 0x0031,
    kRecordContinue = 0x003C,
    kRecordWindow1 = 0x003D,
    kRecordBackup = 0x0040,
    kRecordCodePage = 0x0042,
    kRecordDefColWidth = 0x0055,
    kRecordWriteAccess = 0x005C,
    kRecordWsBool = 0x0081,
    kRecordBoundSheet = 0x0085,
    kRecordHideObj = 0x008D,
    kRecordMms = 0x00C1,
    kRecordBookBool = 0x00DA,
    kRecordXf = 0x00E0,
    kRecordInterfaceHdr = 0x00E1,
    kRecordInterfaceEnd = 0x00E2,
    kRecordSst = 0x00FC,
    kRecordExtSst = 0x00FF,
    kRecordLabelSst = 0x00FD,
    kRecordRrTabId = 0x013D,
    kRecordDsf = 0x0161,
    kRecordProt4Rev = 0x01AF,
    kRecordRefreshAll = 0x01B7,
    kRecordProt4RevPass = 0x01BC,
    kRecordDimensions = 0x0200,
    kRecordBlank = 0x0201,
    kRecordRow = 0x0208,
    kRecordDefaultRowHeight = 0x0225,
    kRecordWindow2 = 0x023E,
    kRecordStyle = 0x0293,
    kRecordBof = 0x0809,
};

// The largest data part of one record; longer data goes on in CONTINUE.
constexpr size_t kMaxRecordData = 8224;

constexpr unsigned kCodePageUtf16 = 1200;
// Built-in number format "@".
constexpr unsigned kTextFormat = 49;
// Excel's fixed layout: 15 style XFs, then the default cell XF 15; ours is 16.
constexpr unsigned kStyleXfCount = 15;
constexpr unsigned kTextCellXf = 16;
// 宋体 11 pt and the row height Excel gives it, in twips.
constexpr unsigned kFontHeight = 220;
constexpr unsigned kRowHeight = 270;
constexpr unsigned kGb2312Charset = 134;
// Rows are grouped in blocks of 32: their ROW records, then their cells.
constexpr size_t kRowBlock = 32;

void put_record(std::string& out, std::uint16_t type, std::string_view data = {}) {
    put_u16(out, type);
    put_u16(out, static_cast<unsigned>(data.size()));
    out.append(data);
}

bool fits_one_byte(const std::u16string& units) {
    return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit <= 0xFF; });
}

// A string with a 1-byte length and option byte (sheet and font names).
void put_short_string(std::string& out, const std::u16string& units) {
    const bool wide = !fits_one_byte(units);
    put_u8(out, static_cast<unsigned>(units.size()));
    put_u8(out, wide ? 1 : 0);
    put_chars(out, units, wide);
}

std::u16string cell_units(std::string_view text) {
    const std::string bytes = text_to_utf16(text);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (!units.empty() && units.back() == u'\0') units.pop_back();
    if (units.size() > kXlsMaxCellChars) {
        size_t keep = kXlsMaxCellChars;
        // Never keep half of a surrogate pair.
        if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
        units.resize(keep);
    }
    return units;
}

std::string bof(unsigned substream_type) {
    std::string data;
    put_u16(data, 0x0600);  // BIFF8
    put_u16(data, substream_type);
    put_u16(data, 0x0DBB);  // build
    put_u16(data, 0x07CC);  // year
    put_u32(data, 0);       // file history
    put_u32(data, 0x0006);  // lowest version that can read the file
    return data;
}

std::string u16_data(unsigned value) {
    std::string data;
    put_u16(data, value);
    return data;
}

std::string font() {
    std::string data;
    put_u16(data, kFontHeight);
    put_u16(data, 0);       // not italic, not struck out
    put_u16(data, 0x7FFF);  // automatic colour
    put_u16(data, 400);     // normal weight
    put_u16(data, 0);       // no super- or subscript
    put_u8(data, 0);        // not underlined
    put_u8(data, 0);        // family
    put_u8(data, kGb2312Charset);
    put_u8(data, 0);
    put_short_string(data, u"\u5B8B\u4F53");  // 宋体
    return data;
}

// `used` says which attribute groups an XF sets (cell XFs) or leaves to its
// style (style XFs, where the bits are inverted).
std::string xf(unsigned font_index, unsigned format, bool style, unsigned used) {
    std::string data;
    put_u16(data, font_index);
    put_u16(data, format);
    put_u16(data, style ? 0xFFF5 : 0x0001);  // locked; a cell XF's parent is style 0
    put_u8(data, 0x20);                      // general, bottom-aligned
    put_u8(data, 0);                         // no rotation
    put_u8(data, 0);                         // no indent
    put_u8(data, used);
    put_u32(data, 0);       // no borders
    put_u32(data, 0);       // no fill pattern
    put_u16(data, 0x20C0);  // automatic pattern colours
    return data;
}

// Strings shared by the cells, in order of first use.
struct SharedStrings {
    std::vector<std::u16string> unique;
    std::unordered_map<std::u16string, std::uint32_t> index;
    std::uint32_t references = 0;

    std::uint32_t add(std::u16string units) {
        ++references;
        const auto [it, inserted] =
            index.emplace(std::move(units), static_cast<std::uint32_t>(unique.size()));
        if (inserted) unique.push_back(it->first);
        return it->second;
    }
};

// A record whose data may run on into CONTINUE records.
class ContinuedRecord {
  public:
    ContinuedRecord(std::string& out, std::uint16_t type) : out_(out) { open(type); }
    size_t room() const { return kMaxRecordData - (out_.size() - data_start_); }
    // Where the current record's header starts.
    size_t record_start() const { return data_start_ - 4; }
    void continue_record() {
        close();
        open(kRecordContinue);
    }
    void close() {
        set_u16(out_, data_start_ - 2, static_cast<unsigned>(out_.size() - data_start_));
    }

  private:
    void open(std::uint16_t type) {
        put_u16(out_, type);
        put_u16(out_, 0);
        data_start_ = out_.size();
    }

    std::string& out_;
    size_t data_start_ = 0;
};

// SST, its CONTINUE records and the EXTSST index Excel uses to find strings.
void put_string_table(std::string& out, const SharedStrings& strings) {
    struct Bucket {
        std::uint32_t stream_position;
        unsigned record_offset;
    };
    const size_t count = strings.unique.size();
    const size_t per_bucket = std::max<size_t>(8, (count + 127) / 128);
    std::vector<Bucket> buckets;

    ContinuedRecord record(out, kRecordSst);
    put_u32(out, strings.references);
    put_u32(out, static_cast<std::uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view units = strings.unique[i];
        const bool wide = !fits_one_byte(strings.unique[i]);
        const size_t char_size = wide ? 2 : 1;
        // A string's length and option byte stay together with its first
        // character.
        if (record.room() < 3 + char_size) record.continue_record();
        if (i % per_bucket == 0)
            buckets.push_back({static_cast<std::uint32_t>(out.size()),
                               static_cast<unsigned>(out.size() - record.record_start())});
        put_u16(out, static_cast<unsigned>(units.size()));
        put_u8(out, wide ? 1 : 0);
        size_t done = 0;
        while (done < units.size()) {
            size_t fit = record.room() / char_size;
            if (fit == 0) {
                // The characters go on after a fresh option byte.
                record.continue_record();
                put_u8(out, wide ? 1 : 0);
                fit = record.room() / char_size;
            }
            const size_t take = std::min(fit, units.size() - done);
            put_chars(out, units.substr(done, take), wide);
            done += take;
        }
    }
    record.close();

    std::string index;
    put_u16(index, static_cast<unsigned>(per_bucket));
    for (const Bucket& bucket : buckets) {
        put_u32(index, bucket.stream_position);
        put_u16(index, bucket.record_offset);
        put_u16(index, 0);
    }
    put_record(out, kRecordExtSst, index);
}

// The workbook globals; `sheet_offset_at` receives where the sheet's stream
// position goes once it is known.
std::string workbook_globals(const SharedStrings& strings, size_t& sheet_offset_at) {
    std::string out;
    put_record(out, kRecordBof, bof(0x0005));
    put_record(out, kRecordInterfaceHdr, u16_data(kCodePageUtf16));
    put_record(out, kRecordMms, u16_data(0));
    put_record(out, kRecordInterfaceEnd);
    {
        std::string access;
        const std::u16string user = u"Velmora";
        put_u16(access, static_cast<unsigned>(user.size()));
        put_u8(access, 0);
        put_chars(access, user, false);
        access.resize(112, ' ');
        put_record(out, kRecordWriteAccess, access);
    }
    put_record(out, kRecordCodePage, u16_data(kCodePageUtf16));
    put_record(out, kRecordDsf, u16_data(0));
    put_record(out, kRecordRrTabId, u16_data(1));
    put_record(out, kRecordWindowProtect, u16_data(0));
    put_record(out, kRecordProtect, u16_data(0));
    put_record(out, kRecordPassword, u16_data(0));
    put_record(out, kRecordProt4Rev, u16_data(0));
    put_record(out, kRecordProt4RevPass, u16_data(0));
    {
        std::string window;
        put_u16(window, 0);       // left
        put_u16(window, 0);       // top
        put_u16(window, 0x4000);  // width
        put_u16(window, 0x2000);  // height
        put_u16(window, 0x0038);  // scroll bars and sheet tabs shown
        put_u16(window, 0);       // active sheet
        put_u16(window, 0);       // first visible tab
        put_u16(window, 1);       // selected sheets
        put_u16(window, 600);     // tab bar width ratio
        put_record(out, kRecordWindow1, window);
    }
    put_record(out, kRecordBackup, u16_data(0));
    put_record(out, kRecordHideObj, u16_data(0));
    put_record(out, kRecordDate1904, u16_data(0));
    put_record(out, kRecordCalcPrecision, u16_data(1));
    put_record(out, kRecordRefreshAll, u16_data(0));
    put_record(out, kRecordBookBool, u16_data(0));
    // Font index 4 does not exist in BIFF; five records give 0..3 and 5.
    for (int i = 0; i < 5; ++i) put_record(out, kRecordFont, font());
    put_record(out, kRecordXf, xf(0, 0, true, 0x00));
    for (unsigned i = 1; i < kStyleXfCount; ++i) {
        const unsigned font_index = i <= 2 ? 1 : i <= 4 ? 2 : 0;
        put_record(out, kRecordXf, xf(font_index, 0, true, 0xF4));
    }
    put_record(out, kRecordXf, xf(0, 0, false, 0x00));
    put_record(out, kRecordXf, xf(0, kTextFormat, false, 0x04));  // number format set
    {
        std::string style;
        put_u16(style, 0x8000);  // built-in style on XF 0
        put_u8(style, 0);        // "Normal"
        put_u8(style, 0xFF);
        put_record(out, kRecordStyle, style);
    }
    {
        std::string sheet;
        put_u32(sheet, 0);
        put_u8(sheet, 0);  // visible
        put_u8(sheet, 0);  // worksheet
        put_short_string(sheet, u"Sheet1");
        sheet_offset_at = out.size() + 4;
        put_record(out, kRecordBoundSheet, sheet);
    }
    put_string_table(out, strings);
    put_record(out, kRecordEof);
    return out;
}

std::string worksheet(const std::vector<std::vector<std::string>>& rows, SharedStrings& strings) {
    std::string out;
    put_record(out, kRecordBof, bof(0x0010));
    {
        std::string height;
        put_u16(height, 0);
        put_u16(height, kRowHeight);
        put_record(out, kRecordDefaultRowHeight, height);
    }
    put_record(out, kRecordWsBool, u16_data(0x04C1));
    put_record(out, kRecordDefColWidth, u16_data(8));
    {
        size_t first_row = rows.size(), last_row = 0, columns = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].empty()) continue;
            first_row = std::min(first_row, r);
            last_row = r;
            columns = std::max(columns, rows[r].size());
        }
        std::string dimensions;
        const bool any = columns > 0;
        put_u32(dimensions, any ? static_cast<std::uint32_t>(first_row) : 0);
        put_u32(dimensions, any ? static_cast<std::uint32_t>(last_row + 1) : 0);
        put_u16(dimensions, 0);
        put_u16(dimensions, static_cast<unsigned>(columns));
        put_u16(dimensions, 0);
        put_record(out, kRecordDimensions, dimensions);
    }
    for (size_t block = 0; block < rows.size(); block += kRowBlock) {
        const size_t end = std::min(rows.size(), block + kRowBlock);
        for (size_t r = block; r < end; ++r) {
            if (rows[r].empty()) continue;
            std::string row;
            put_u16(row, static_cast<unsigned>(r));
            put_u16(row, 0);
            put_u16(row, static_cast<unsigned>(rows[r].size()));
            put_u16(row, kRowHeight);
            put_u16(row, 0);
            put_u16(row, 0);
            put_u32(row, 0x000F0100);
            put_record(out, kRecordRow, row);
        }
        for (size_t r = block; r < end; ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                std::u16string units = cell_units(rows[r][c]);
                std::string cell;
                put_u16(cell, static_cast<unsigned>(r));
                put_u16(cell, static_cast<unsigned>(c));
                put_u16(cell, kTextCellXf);
                // An empty text leaves the cell empty but formatted, as
                // Excel keeps no empty strings.
                if (units.empty()) {
                    put_record(out, kRecordBlank, cell);
                } else {
                    put_u32(cell, strings.add(std::move(units)));
                    put_record(out, kRecordLabelSst, cell);
                }
            }
        }
    }
    {
        std::string window;
        put_u16(window, 0x06B6);  // grid, headers, zeros, outline, selected
        put_u16(window, 0);       // top row
        put_u16(window, 0);       // left column
        put_u16(window, 0x40);    // automatic grid colour
        put_u16(window, 0);
        put_u16(window, 0);  // zoom in page break preview: default
        put_u16(window, 0);  // zoom: default
        put_u32(window, 0);
        put_record(out, kRecordWindow2, window);
    }
    put_record(out, kRecordEof);
    return out;
}

}  // namespace

std::string xls_workbook_bytes(const std::vector<std::vector<std::string>>& rows) {
    if (rows.size() > kXlsMaxRows) return {};
    for (const auto& row : rows)
        if (row.size() > kXlsMaxColumns) return {};
    SharedStrings strings;
    const std::string sheet = worksheet(rows, strings);
    size_t sheet_offset_at = 0;
    std::string stream = workbook_globals(strings, sheet_offset_at);
    if (stream.size() + sheet.size() > kCompoundMaxStreamBytes) return {};
    set_u32(stream, sheet_offset_at, static_cast<std::uint32_t>(stream.size()));
    stream.append(sheet);
    return compound_document(u"Workbook", std::move(stream));
}

bool write_xls_workbook(const std::filesystem::path& file,
                        const std::vector<std::vector<std::string>>& rows) {
    const std::string bytes = xls_workbook_bytes(rows);
    if (bytes.empty()) return false;
    return write_file_atomically(file, bytes);
}

}  // namespace velmora
