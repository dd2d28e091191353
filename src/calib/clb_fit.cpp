#include "calib/clb_fit.h"

#include <cmath>
#include <set>

#include "calib/clb_number.h"

namespace kalvor {

namespace {

// Rows of the normal equations numbered as written: entries 1..3 the coefficients of a0, a1,
// a2, entry 4 the right-hand side; entry 0 unused.
using Row = std::array<double, 5>;

ClbFitResult fail(int column, int row, std::string message) {
    return {std::nullopt, ClbError{column, row, std::move(message)}};
}
ClbFitResult fail(std::string message) {
    return fail(0, 0, std::move(message));
}

const char* const kZeroSpan =
    "Расчет невозможен: эталоны первой и последней точки равны, погрешность не к чему отнести "
    "(деление на ноль).";
const char* const kSingular =
    "Расчет невозможен: коды точек не определяют параболу, нужно не меньше трех разных кодов "
    "(деление на ноль).";
const char* const kZeroSlope =
    "Расчет невозможен: коэффициент A1 получился равным нулю, 1/A1 не существует (деление на "
    "ноль).";
const char* const kTooLarge = "Расчет невозможен: числа таблицы слишком велики для расчета.";
const char* const kImprecise =
    "Расчет невозможен: коды точек слишком близки друг к другу относительно их величины, "
    "коэффициенты получились бы неточными. Возьмите эталоны, коды которых дальше друг от друга.";

bool finite(double v) {
    return std::isfinite(v);
}

// How many times the rounding error of the normal equations may be magnified in their
// solution: the 1-norm condition number of the matrix scaled to a unit diagonal. Gaussian
// elimination without pivoting is indifferent to that scaling, so this is the number that
// bounds the loss of the elimination below. Computed in long double from the adjugate.
long double scaled_condition(const Row& U, const Row& V, const Row& W) {
    long double a[3][3] = {{U[1], U[2], U[3]}, {V[1], V[2], V[3]}, {W[1], W[2], W[3]}};
    long double d[3];
    for (int i = 0; i < 3; ++i) d[i] = 1.0L / std::sqrt(a[i][i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] *= d[i] * d[j];
    auto cof = [&](int i, int j) {
        const int r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2;
        const int c0 = j == 0 ? 1 : 0, c1 = j == 2 ? 1 : 2;
        const long double m = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
        return (i + j) % 2 ? -m : m;
    };
    const long double det = a[0][0] * cof(0, 0) + a[0][1] * cof(0, 1) + a[0][2] * cof(0, 2);
    if (det <= 0) return INFINITY;
    long double norm = 0, inv_norm = 0;
    for (int j = 0; j < 3; ++j) {
        long double col = 0, inv_col = 0;
        for (int i = 0; i < 3; ++i) {
            col += std::fabs(a[i][j]);
            inv_col += std::fabs(cof(j, i) / det);
        }
        norm = std::max(norm, col);
        inv_norm = std::max(inv_norm, inv_col);
    }
    return norm * inv_norm;
}

}  // namespace

// The elimination loses about log10(condition · 2^-52) digits; past this bound fewer than
// about seven are left, which the coefficient texts would show as wrong digits.
constexpr long double kMaxCondition = 1e9L;

ClbFitResult clb_fit(const ClbColumn& refs, const ClbColumn& codes) {
    double y[kClbRows + 1] = {}, x[kClbRows + 1] = {};
    int m = 5;
    for (int r = 1; r <= kClbRows; ++r) {
        if (r == 3 && refs[2].empty()) {
            m = 2;
            break;
        }
        const auto v = clb_number(refs[r - 1]);
        if (!v) return fail(1, r, "Ошибка ввода");
        y[r] = *v;
    }
    for (int r = 1; r <= m; ++r) {
        const auto v = clb_number(codes[r - 1]);
        if (!v) return fail(2, r, "Ошибка ввода");
        x[r] = *v;
    }
    for (int r = 2; r <= m; ++r)
        if (x[r] == x[r - 1]) return fail(2, r, "Ошибка ввода");

    double a0 = 0, a1 = 0, a2 = 0, span = 0;
    if (m == 2) {
        const double dx = x[2] - x[1];
        if (!finite(dx)) return fail(kTooLarge);
        a2 = 0;
        a1 = (y[2] - y[1]) / dx;
        a0 = y[2] - a1 * x[2];
        span = y[2] - y[1];
    } else {
        if (std::set<double>(x + 1, x + m + 1).size() < 3) return fail(kSingular);
        double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
        for (int r = 1; r <= m; ++r) {
            const double x2 = x[r] * x[r];
            sx += x[r];
            sx2 += x2;
            sx3 += x2 * x[r];
            sx4 += x2 * x2;
            sy += y[r];
            sxy += x[r] * y[r];
            sx2y += x2 * y[r];
        }
        Row U{0, 5, sx, sx2, sy}, V{0, sx, sx2, sx3, sxy}, W{0, sx2, sx3, sx4, sx2y};
        for (double s : {sx, sx2, sx3, sx4, sy, sxy, sx2y})
            if (!finite(s)) return fail(kTooLarge);
        if (scaled_condition(U, V, W) > kMaxCondition) return fail(kImprecise);
        // Eliminate a0 from V and W, then a1 from W. Z[1] is read before it is overwritten.
        for (Row* z : {&V, &W}) {
            Row& Z = *z;
            if (Z[1] != 0)
                for (int j = 4; j >= 1; --j) Z[j] = U[j] - Z[j] / Z[1] * U[1];
        }
        if (W[2] != 0)
            for (int j = 4; j >= 2; --j) W[j] = V[j] - W[j] / W[2] * V[2];
        if (W[3] == 0) return fail(kSingular);
        a2 = W[4] / W[3];
        // V[2] is 0 only when all codes are equal, which the checks above exclude; a1 then
        // stays 0 and the reciprocal below reports it.
        if (V[2] != 0) a1 = (V[4] - a2 * V[3]) / V[2];
        a0 = (U[4] - a1 * U[2] - a2 * U[3]) / U[1];
        span = y[5] - y[1];
    }
    if (!finite(a0) || !finite(a1) || !finite(a2) || !finite(span)) return fail(kTooLarge);
    if (span == 0) return fail(kZeroSpan);
    if (a1 == 0) return fail(kZeroSlope);

    ClbFit f;
    f.m = m;
    f.a0 = a0;
    f.a1 = a1;
    f.a2 = a2;
    for (int r = 1; r <= m; ++r) {
        const double c = a1 * x[r] + a0 + a2 * x[r] * x[r];
        const double e = (y[r] - c) / span * 100;
        if (!finite(c) || !finite(e)) return fail(kTooLarge);
        f.calc.push_back(clb_fixed(c, 10, 4));
        f.dev.push_back(clb_fixed(e, 5, 2));
    }
    const double inv_a1 = 1 / a1, a2x = a2 * 10000;
    if (!finite(inv_a1) || !finite(a2x)) return fail(kTooLarge);
    f.a0_text = clb_fixed(a0, 5, 4);
    f.inv_a1_text = clb_fixed(inv_a1, 5, 4);
    f.a2_text = clb_fixed(a2x, 10, 8);
    return {std::move(f), {}};
}

ClbCorrResult a0_corr(std::string_view a0, std::string_view truth, std::string_view reading) {
    const auto a = clb_float(a0);
    if (!a) return {std::nullopt, "A0 не число"};
    const auto t = clb_float(truth);
    if (!t) return {std::nullopt, "Истинное значение не число"};
    const auto q = clb_float(reading);
    if (!q) return {std::nullopt, "Текущее показание не число"};
    const float v = static_cast<float>(static_cast<double>(*a) + *t - *q);
    if (!std::isfinite(v)) return {std::nullopt, "A0 вне пределов числа"};
    return {clb_fixed(v, 10, 4), {}};
}

}  // namespace kalvor
