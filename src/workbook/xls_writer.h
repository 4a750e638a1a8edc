// A minimal writer of Excel 97-2003 workbooks (.xls: BIFF8 records in an OLE2
// compound document): one worksheet named "Sheet1" whose cells are all text in
// the text number format "@", so that ranks and other digit strings stay text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// Limits of the format: rows and columns per sheet, characters per cell.
constexpr size_t kXlsMaxRows = 65536;
constexpr size_t kXlsMaxColumns = 256;
constexpr size_t kXlsMaxCellChars = 32767;

// The bytes of a workbook whose sheet holds `rows` (row 0 first, cells of a row
// from column a on), every cell given as program text. An empty text gives an
// empty cell that still carries the text format. A text longer than
// kXlsMaxCellChars UTF-16 units is cut there, as Excel would. Empty when the
// rows exceed the row or column limit.
std::string xls_workbook_bytes(const std::vector<std::vector<std::string>>& rows);

// Writes that workbook to `file` through a temporary file and a rename. False
// when the rows do not fit or the file cannot be written.
bool write_xls_workbook(const std::filesystem::path& file,
                        const std::vector<std::vector<std::string>>& rows);

}  // namespace velmora
