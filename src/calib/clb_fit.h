// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calibration coefficient fit: from up to five pairs of a reference value and the raw code
// the instrument gave for it, the polynomial value = a0 + a1·code + a2·code² (a straight line
// through two points, or the least-squares parabola through five), the value it gives at each
// code, each point's deviation in percent of the span, and the coefficients in the form the
// instrument keeps them: a0, 1/a1 and a2·10000.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kalvor {

constexpr int kClbRows = 5;

// Why a fit or a correction could not be made. A cell error names its cell of the
// calibration table: column 1 reference, 2 code; row 1..5. Other errors have row 0.
struct ClbError {
    int column = 0;
    int row = 0;
    std::string message;
    std::string why;  // for a cell error that needs saying why: the operator is told this too
    bool is_cell() const { return row > 0; }
};

struct ClbFit {
    int m = 0;  // points used: 2 or 5
    double a0 = 0, a1 = 0, a2 = 0;
    std::vector<std::string> calc;  // column "Расчет" of rows 1..m (calc[0] is row 1)
    std::vector<std::string> dev;   // column "Погр." of rows 1..m, percent of the span
    std::string a0_text, inv_a1_text, a2_text;  // the coefficient table's rows 0..2
};

struct ClbFitResult {
    std::optional<ClbFit> fit;
    ClbError error;
    explicit operator bool() const { return fit.has_value(); }
};

// The texts of columns "Эталон" and "Код", rows 1..5 (index 0 is row 1).
using ClbColumn = std::array<std::string, kClbRows>;

// An empty reference in row 3 makes a two-point fit of rows 1 and 2; otherwise all five rows
// are fitted, and an empty reference among them is a cell error that says the fit takes two or
// five points. Only neighbouring codes must differ. The fit fails, giving no coefficients, on a
// bad cell, on equal references at the ends of the span, when the codes do not determine the
// parabola (fewer than three different codes), when a1 comes out 0, when the numbers are too
// large for the arithmetic, or when the codes are so close together for their size that the
// texts could not be shown right. The texts are those of the normal equations solved by
// elimination wherever those are right, and otherwise those of the solution over centred codes.
ClbFitResult clb_fit(const ClbColumn& refs, const ClbColumn& codes);

// The single-point correction of A0: the coefficient text, the true value the operator typed
// and the sensor's current reading, as 4-byte floats; the new A0 = A0 + true - reading, as a
// 4-byte float, written with width 10 and 4 decimals.
struct ClbCorrResult {
    std::optional<std::string> a0_text;
    std::string error;
    explicit operator bool() const { return a0_text.has_value(); }
};
ClbCorrResult a0_corr(std::string_view a0, std::string_view truth, std::string_view reading);

}  // namespace kalvor
