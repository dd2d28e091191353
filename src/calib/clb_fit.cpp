// SPDX-License-Identifier: GPL-3.0-or-later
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
    return {std::nullopt, ClbError{column, row, std::move(message), {}}};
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

const char* const kCount =
    "Расчет ведется по двум точкам (эталоны строк 1 и 2, строка 3 пуста) или по пяти (эталоны "
    "строк 1-5).";

bool finite(double v) {
    return std::isfinite(v);
}

// The widest arithmetic the compiler offers, for the solution the texts are checked against.
#ifdef __SIZEOF_FLOAT128__
using Wide = __float128;
#else
using Wide = long double;
#endif

// The texts a fit shows, and the coefficients behind them.
struct FitTexts {
    double a0 = 0, a1 = 0, a2 = 0;
    std::vector<std::string> calc, dev;
    std::string a0_text, inv_a1_text, a2_text;
    bool zero_slope = false;  // a1 is 0: no texts, 1/A1 does not exist
    bool same_texts(const FitTexts& o) const {
        return calc == o.calc && dev == o.dev && a0_text == o.a0_text &&
               inv_a1_text == o.inv_a1_text && a2_text == o.a2_text;
    }
};

// The texts of one solution; nullopt when a number is not finite.
template <typename F, typename Value>
std::optional<FitTexts> texts_of(F a0, F a1, F a2, Value value, const double* y, int m,
                                 double span) {
    FitTexts t;
    t.a0 = static_cast<double>(a0);
    t.a1 = static_cast<double>(a1);
    t.a2 = static_cast<double>(a2);
    if (!finite(t.a0) || !finite(t.a1) || !finite(t.a2)) return std::nullopt;
    if (a1 == 0) {
        t.zero_slope = true;
        return t;
    }
    for (int r = 1; r <= m; ++r) {
        const F c = value(r);
        const double cd = static_cast<double>(c);
        const double e = static_cast<double>((F(y[r]) - c) / F(span) * 100);
        if (!finite(cd) || !finite(e)) return std::nullopt;
        t.calc.push_back(clb_fixed(cd, 10, 4));
        t.dev.push_back(clb_fixed(e, 5, 2));
    }
    const double inv_a1 = static_cast<double>(F(1) / a1), a2x = static_cast<double>(a2 * 10000);
    if (!finite(inv_a1) || !finite(a2x)) return std::nullopt;
    t.a0_text = clb_fixed(t.a0, 5, 4);
    t.inv_a1_text = clb_fixed(inv_a1, 5, 4);
    t.a2_text = clb_fixed(a2x, 10, 8);
    return t;
}

// The fit as the station has always computed it: the straight line through two points, or the
// normal equations of five points solved by elimination in doubles. Its results are kept
// wherever they are right; with codes close together far from 0 the sums of the fourth powers
// swallow the differences that matter, and then its texts are wrong.
std::optional<FitTexts> elimination_fit(const double* x, const double* y, int m, double span) {
    double a0 = 0, a1 = 0, a2 = 0;
    if (m == 2) {
        a1 = (y[2] - y[1]) / (x[2] - x[1]);
        a0 = y[2] - a1 * x[2];
    } else {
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
        // Eliminate a0 from V and W, then a1 from W. Z[1] is read before it is overwritten.
        for (Row* z : {&V, &W}) {
            Row& Z = *z;
            if (Z[1] != 0)
                for (int j = 4; j >= 1; --j) Z[j] = U[j] - Z[j] / Z[1] * U[1];
        }
        if (W[2] != 0)
            for (int j = 4; j >= 2; --j) W[j] = V[j] - W[j] / W[2] * V[2];
        if (W[3] == 0) return std::nullopt;
        a2 = W[4] / W[3];
        if (V[2] != 0) a1 = (V[4] - a2 * V[3]) / V[2];
        a0 = (U[4] - a1 * U[2] - a2 * U[3]) / U[1];
    }
    return texts_of<double>(
        a0, a1, a2, [&](int r) { return a1 * x[r] + a0 + a2 * x[r] * x[r]; }, y, m, span);
}

// The same least-squares problem solved soundly in arithmetic F: the codes centred on their
// mean and scaled to -1..1 (t = (x - c) / h), where the normal equations are well conditioned,
// solved by elimination with partial pivoting; the calculated values come from the centred
// polynomial, and only the coefficient texts from the polynomial of the raw code.
template <typename F>
std::optional<FitTexts> centred_fit(const double* x, const double* y, int m, double span) {
    F c = 0, h = 0;
    for (int r = 1; r <= m; ++r) c += F(x[r]);
    c /= m;
    for (int r = 1; r <= m; ++r) {
        const F d = F(x[r]) - c;
        h = std::max(h, d < 0 ? -d : d);
    }
    if (h == 0) return std::nullopt;
    const int k = m == 2 ? 2 : 3;  // unknowns b0, b1 (, b2)
    F a[3][4] = {};
    for (int r = 1; r <= m; ++r) {
        const F t = (F(x[r]) - c) / h;
        const F p[3] = {F(1), t, t * t};
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) a[i][j] += p[i] * p[j];
            a[i][3] += p[i] * F(y[r]);
        }
    }
    for (int i = 0; i < k; ++i) {
        int piv = i;
        for (int j = i + 1; j < k; ++j) {
            const F aj = a[j][i] < 0 ? -a[j][i] : a[j][i],
                    ap = a[piv][i] < 0 ? -a[piv][i] : a[piv][i];
            if (aj > ap) piv = j;
        }
        if (a[piv][i] == 0) return std::nullopt;
        for (int j = 0; j < 4; ++j) std::swap(a[i][j], a[piv][j]);
        for (int j = i + 1; j < k; ++j) {
            const F f = a[j][i] / a[i][i];
            for (int l = i; l < 4; ++l) a[j][l] -= f * a[i][l];
        }
    }
    F b[3] = {};
    for (int i = k - 1; i >= 0; --i) {
        F s = a[i][3];
        for (int j = i + 1; j < k; ++j) s -= a[i][j] * b[j];
        b[i] = s / a[i][i];
    }
    // y = b0 + b1 (x - c) / h + b2 ((x - c) / h)^2, expanded in powers of x.
    const F b1 = b[1] / h, b2 = b[2] / (h * h);
    const F a2 = b2, a1 = b1 - 2 * b2 * c, a0 = b[0] - b1 * c + b2 * c * c;
    return texts_of<F>(
        a0, a1, a2,
        [&](int r) {
            const F t = (F(x[r]) - c) / h;
            return b[0] + b[1] * t + b[2] * t * t;
        },
        y, m, span);
}

}  // namespace

ClbFitResult clb_fit(const ClbColumn& refs, const ClbColumn& codes) {
    double y[kClbRows + 1] = {}, x[kClbRows + 1] = {};
    int m = 5;
    int filled = 0;
    for (const auto& t : refs) filled += !t.empty();
    for (int r = 1; r <= kClbRows; ++r) {
        if (r == 3 && refs[2].empty()) {
            m = 2;
            break;
        }
        if (refs[r - 1].empty()) {
            ClbFitResult res = fail(1, r, "Ошибка ввода");
            res.error.why =
                std::string(kCount) + " Заполнено эталонов: " + std::to_string(filled) + ".";
            return res;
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
    if (m == 5 && std::set<double>(x + 1, x + m + 1).size() < 3) return fail(kSingular);

    // Numbers whose squares (or, for five points, fourth powers) leave the range of a double
    // give coefficients no table could show.
    const double span = y[m == 2 ? 2 : 5] - y[1];
    if (!finite(span)) return fail(kTooLarge);
    for (int r = 1; r <= m; ++r) {
        const double x2 = x[r] * x[r];
        if (!finite(m == 2 ? x2 : x2 * x2) || !finite(y[r] * x2)) return fail(kTooLarge);
    }
    if (span == 0) return fail(kZeroSpan);

    // The texts are right when the centred solution gives the same in two arithmetics of
    // different width; when they differ, the codes are too close together for their size.
    const auto sound = centred_fit<Wide>(x, y, m, span);
    const auto check = centred_fit<long double>(x, y, m, span);
    if (!sound || !check) return fail(kTooLarge);
    if (sound->zero_slope) return fail(kZeroSlope);
    if (check->zero_slope || !sound->same_texts(*check)) return fail(kImprecise);
    const auto plain = elimination_fit(x, y, m, span);
    const FitTexts& t = plain && !plain->zero_slope && plain->same_texts(*sound) ? *plain : *sound;

    ClbFit f;
    f.m = m;
    f.a0 = t.a0;
    f.a1 = t.a1;
    f.a2 = t.a2;
    f.calc = t.calc;
    f.dev = t.dev;
    f.a0_text = t.a0_text;
    f.inv_a1_text = t.inv_a1_text;
    f.a2_text = t.a2_text;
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
