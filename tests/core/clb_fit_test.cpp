// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/clb_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "calib/clb_number.h"

using namespace kalvor;

namespace {

ClbColumn col(std::vector<std::string> v) {
    ClbColumn c;
    for (std::size_t i = 0; i < v.size() && i < c.size(); ++i) c[i] = v[i];
    return c;
}

std::string text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Small deterministic noise in -1..1.
double noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / double(1u << 24) * 2 - 1;
}

// The fit's worked examples, with every text it writes.
TEST(ClbFit, ExactParabolaOfFivePoints) {
    auto r = clb_fit(col({"1", "3.1", "5.4", "7.9", "10.6"}),
                     col({"0", "1000", "2000", "3000", "4000"}));
    ASSERT_TRUE(r) << r.error.message;
    EXPECT_EQ(r.fit->m, 5);
    EXPECT_EQ(r.fit->a0_text, "1.0000");
    EXPECT_EQ(r.fit->inv_a1_text, "500.0000");
    EXPECT_EQ(r.fit->a2_text, "0.00100000");
    const std::vector<std::string> calc = {"    1.0000", "    3.1000", "    5.4000", "    7.9000",
                                           "   10.6000"};
    EXPECT_EQ(r.fit->calc, calc);
    EXPECT_EQ(r.fit->dev, std::vector<std::string>(5, " 0.00"));
}

TEST(ClbFit, TwoPointsWhenRowThreeIsEmpty) {
    auto r = clb_fit(col({"4.01", "6.86", "", "9.18", "x"}), col({"1000", "1570", "", "junk"}));
    ASSERT_TRUE(r) << r.error.message;
    EXPECT_EQ(r.fit->m, 2);
    EXPECT_EQ(r.fit->a2, 0.0);
    EXPECT_EQ(r.fit->inv_a1_text, "200.0000");
    EXPECT_EQ(r.fit->a0_text, "-0.9900");
    EXPECT_EQ(r.fit->a2_text, "0.00000000");
    EXPECT_EQ(r.fit->calc, (std::vector<std::string>{"    4.0100", "    6.8600"}));
    EXPECT_EQ(r.fit->dev, (std::vector<std::string>{" 0.00", " 0.00"}));
}

TEST(ClbFit, NoisyFivePoints) {
    auto r = clb_fit(col({"2.0", "4.1", "6.9", "9.2", "12.1"}),
                     col({"812", "1655", "2790", "3702", "4915"}));
    ASSERT_TRUE(r) << r.error.message;
    EXPECT_EQ(r.fit->a0_text, "-0.0620");
    EXPECT_EQ(r.fit->inv_a1_text, "393.6574");
    EXPECT_EQ(r.fit->a2_text, "-0.00012921");
    EXPECT_EQ(r.fit->dev, (std::vector<std::string>{" 0.08", "-0.07", "-0.25", " 0.35", "-0.11"}));
}

// Cell errors: the first bad cell in the order references, codes, neighbours.
TEST(ClbFit, CellErrorsNameTheCell) {
    struct Case {
        std::vector<std::string> refs, codes;
        int column, row;
    };
    const std::vector<Case> cases = {
        {{"1", "2", "3", "4", ""}, {"1", "2", "3", "4", "5"}, 1, 5},   // row 3 filled, 5 empty
        {{"", "2"}, {"1", "2"}, 1, 1},                                 // empty reference
        {{"1", "2,5"}, {"1", "2"}, 1, 2},                              // a comma
        {{"1", "2"}, {"1000", "1000"}, 2, 2},                          // equal neighbours
        {{"1", "2"}, {"1000", ""}, 2, 2},                              // empty code
        {{"1", "2"}, {"1e999", "1"}, 2, 1},                            // beyond a double
        {{"1", "2"}, {"nan", "1"}, 2, 1},                              // not a number text
        {{"1", "2"}, {"12 ", "1"}, 2, 1},                              // a blank after
        {{"1", "2", "3", "4", "5"}, {"1", "2", "3", "3", "5"}, 2, 4},  // equal neighbours
        {{"1", "x", "3", "4", "5"}, {"1", "1", "1", "1", "1"}, 1, 2},  // references come first
    };
    for (const Case& c : cases) {
        auto r = clb_fit(col(c.refs), col(c.codes));
        ASSERT_FALSE(r) << c.refs[0] << " " << c.codes[0];
        EXPECT_EQ(r.error.column, c.column) << c.codes[c.row - 1];
        EXPECT_EQ(r.error.row, c.row) << c.codes[c.row - 1];
    }
}

TEST(ClbFit, OnlyNeighbouringCodesMustDiffer) {
    auto r =
        clb_fit(col({"1", "2", "1.1", "3", "4"}), col({"1000", "2000", "1000", "3000", "4000"}));
    EXPECT_TRUE(r) << r.error.message;
}

// Sets the fit cannot be made from: an error that says why, never a coefficient.
TEST(ClbFit, DegenerateSetsGiveAnErrorNotANumber) {
    struct Case {
        std::vector<std::string> refs, codes;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"5", "5"}, {"1", "2"}, "эталоны первой и последней"},
        {{"1", "2", "3", "4", "1"}, {"1", "2", "3", "4", "5"}, "эталоны первой и последней"},
        {{"1", "2", "3", "4", "5"}, {"1000", "2000", "1000", "2000", "1000"}, "трех разных"},
        {{"1", "5", "0", "1", "3"}, {"-2", "-1", "0", "1", "2"}, "A1 получился равным нулю"},
        {{"1", "2", "3", "4", "5"}, {"1e100", "2e100", "3e100", "4e100", "5e100"}, "велики"},
        {{"1", "2"}, {"-1e308", "1e308"}, "велики"},
        {{"-1e308", "1e308"}, {"1", "2"}, "велики"},
        // Codes a ten-millionth apart at 30000: the coefficient of the raw code cannot be told
        // to the digits its text shows.
        {{"1", "2", "3", "4", "5"},
         {"30000", "30000.0000001", "30000.0000002", "30000.0000003", "30000.0000004"},
         "близки"},
    };
    for (const Case& c : cases) {
        auto r = clb_fit(col(c.refs), col(c.codes));
        ASSERT_FALSE(r) << c.why;
        EXPECT_FALSE(r.error.is_cell());
        EXPECT_NE(r.error.message.find(c.why), std::string::npos)
            << c.why << ": " << r.error.message;
    }
}

// Fewer than five references with row 3 filled: the cell to fill, and a reason that says the
// fit takes two or five points.
TEST(ClbFit, ThreeOrFourPointsSayTheFitTakesTwoOrFive) {
    struct Case {
        std::vector<std::string> refs;
        int row;
        const char* filled;
    };
    for (const Case& c : std::vector<Case>{{{"1", "2", "3"}, 4, "3"},
                                           {{"1", "2", "3", "4"}, 5, "4"},
                                           {{"1", "", "3", "4", "5"}, 2, "4"}}) {
        auto r = clb_fit(col(c.refs), col({"1", "2", "3", "4", "5"}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error.column, 1);
        EXPECT_EQ(r.error.row, c.row);
        EXPECT_EQ(r.error.message, "Ошибка ввода");
        EXPECT_NE(r.error.why.find("двум точкам"), std::string::npos) << r.error.why;
        EXPECT_NE(r.error.why.find("по пяти"), std::string::npos) << r.error.why;
        EXPECT_NE(r.error.why.find(std::string("Заполнено эталонов: ") + c.filled),
                  std::string::npos)
            << r.error.why;
    }
    // A bad text is no matter of the count: no reason beyond "Ошибка ввода".
    auto r = clb_fit(col({"1", "2", "x", "4", "5"}), col({"1", "2", "3", "4", "5"}));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error.why.empty());
}

// Exact least squares in quadruple precision by Cramer's rule over codes centred on their mean
// (no scaling, no pivoting: a different road from the fit's), for checking the texts.
#ifdef __SIZEOF_FLOAT128__
using Quad = __float128;
#else
using Quad = long double;
#endif
struct QuadFit {
    Quad a0, a1, a2;
    std::vector<Quad> calc, dev;
};
QuadFit quad_fit(const std::vector<double>& x, const std::vector<double>& y) {
    const int n = static_cast<int>(x.size());
    Quad c = 0;
    for (double v : x) c += v;
    c /= n;
    Quad s[5] = {}, r[3] = {};
    for (int i = 0; i < n; ++i) {
        const Quad t = Quad(x[i]) - c;
        Quad p = 1;
        for (int k = 0; k < 5; ++k, p *= t) {
            s[k] += p;
            if (k < 3) r[k] += p * Quad(y[i]);
        }
    }
    Quad b0, b1, b2 = 0;
    if (n == 2) {
        const Quad det = s[0] * s[2] - s[1] * s[1];
        b0 = (r[0] * s[2] - s[1] * r[1]) / det;
        b1 = (s[0] * r[1] - r[0] * s[1]) / det;
    } else {
        auto det3 = [](Quad a, Quad b, Quad cc, Quad d, Quad e, Quad f, Quad g, Quad h, Quad i) {
            return a * (e * i - f * h) - b * (d * i - f * g) + cc * (d * h - e * g);
        };
        const Quad d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
        b0 = det3(r[0], s[1], s[2], r[1], s[2], s[3], r[2], s[3], s[4]) / d;
        b1 = det3(s[0], r[0], s[2], s[1], r[1], s[3], s[2], r[2], s[4]) / d;
        b2 = det3(s[0], s[1], r[0], s[1], s[2], r[1], s[2], s[3], r[2]) / d;
    }
    QuadFit f{b0 - b1 * c + b2 * c * c, b1 - 2 * b2 * c, b2, {}, {}};
    const Quad span = Quad(y.back()) - Quad(y.front());
    for (int i = 0; i < n; ++i) {
        const Quad t = Quad(x[i]) - c;
        f.calc.push_back(b0 + b1 * t + b2 * t * t);
        f.dev.push_back((Quad(y[i]) - f.calc.back()) / span * 100);
    }
    return f;
}

// A text with d decimals is right when it is the exact value rounded to d decimals; a value
// within a hair of a rounding boundary may round either way.
::testing::AssertionResult shows(const std::string& text, Quad exact, int decimals) {
    const long double v = std::strtold(text.c_str(), nullptr);
    const long double e = static_cast<long double>(exact);
    const long double half = 0.5L * std::pow(10.0L, -decimals);
    const long double hair = half * 1e-6L + std::fabs(e) * 1e-16L;
    if (std::fabs(v - e) <= half + hair) return ::testing::AssertionSuccess();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.20Lg", e);
    return ::testing::AssertionFailure() << "\"" << text << "\" for " << buf;
}

// Sets over the whole signed 16-bit code range, narrow and wide, far from 0 and near it: none
// is refused, and every text the fit writes is the exact least-squares value rounded.
TEST(ClbFit, TextsAreExactOverTheWholeCodeRange) {
    unsigned seed = 4242;
    int sets = 0;
    for (double centre :
         {-32768.0, -30000.0, -12000.0, -400.0, 0.0, 900.0, 17000.0, 29000.0, 32767.0})
        for (double width : {4.0, 9.0, 40.0, 250.0, 1000.0, 6000.0, 30000.0, 65535.0})
            for (int k = 0; k < 12; ++k) {
                const bool two = k % 4 == 3;
                std::vector<double> x;
                while (x.size() < (two ? 2u : 5u)) {
                    const double v =
                        std::clamp(std::round(centre + width / 2 * noise(seed)), -32768.0, 32767.0);
                    if (x.empty() || x.back() != v) x.push_back(v);
                }
                if (!two && std::set<double>(x.begin(), x.end()).size() < 3) continue;
                // A calibration line of some pH units over the span of the codes, bent a little,
                // and references typed to 2 or 3 decimals.
                const double lo = *std::min_element(x.begin(), x.end());
                const double hi = *std::max_element(x.begin(), x.end());
                const double a1 = (2 + 10 * std::fabs(noise(seed))) / std::max(hi - lo, 1.0) *
                                  (noise(seed) < 0 ? -1 : 1);
                const double bend = 0.05 * noise(seed) * a1 / std::max(hi - lo, 1.0);
                std::vector<double> y;
                std::vector<std::string> xs, ys;
                for (double v : x) {
                    char buf[32];
                    const double mid = (lo + hi) / 2;
                    std::snprintf(
                        buf, sizeof buf, k % 2 ? "%.2f" : "%.3f",
                        7 + a1 * (v - mid) + bend * (v - mid) * (v - mid) + 0.02 * noise(seed));
                    ys.push_back(buf);
                    y.push_back(*clb_number(buf));
                    xs.push_back(text(v));
                }
                if (y.front() == y.back()) continue;
                ++sets;
                const std::string name = "codes " + xs.front() + ".." + xs.back();
                auto r = clb_fit(col(ys), col(xs));
                ASSERT_TRUE(r) << name << ": " << r.error.message;
                const QuadFit q = quad_fit(x, y);
                EXPECT_TRUE(shows(r.fit->a0_text, q.a0, 4)) << name << " A0";
                EXPECT_TRUE(shows(r.fit->inv_a1_text, 1 / q.a1, 4)) << name << " 1/A1";
                EXPECT_TRUE(shows(r.fit->a2_text, q.a2 * 10000, 8)) << name << " A2*10000";
                for (std::size_t i = 0; i < x.size(); ++i) {
                    EXPECT_TRUE(shows(r.fit->calc[i], q.calc[i], 4)) << name << " row " << i + 1;
                    EXPECT_TRUE(shows(r.fit->dev[i], q.dev[i], 2)) << name << " row " << i + 1;
                }
            }
    EXPECT_GT(sets, 700);
}

// The sets the fit used to refuse, five codes a few hundred apart far from 0, and fractional
// codes a thousandth apart: fitted, with the texts of the exact solution.
TEST(ClbFit, CloseCodesFarFromZeroAreFitted) {
    const std::vector<std::vector<std::string>> code_sets = {
        {"30000", "30250", "30500", "30750", "31000"},
        {"-32768", "-32600", "-32400", "-32200", "-32000"},
        {"30000", "30000.001", "30000.002", "30000.003", "30000.004"},
    };
    for (const auto& codes : code_sets) {
        const std::vector<std::string> refs = {"1.68", "4.01", "6.86", "9.18", "12.45"};
        auto r = clb_fit(col(refs), col(codes));
        ASSERT_TRUE(r) << codes[0] << ": " << r.error.message;
        std::vector<double> x, y;
        for (int i = 0; i < 5; ++i) {
            x.push_back(*clb_number(codes[i]));
            y.push_back(*clb_number(refs[i]));
        }
        const QuadFit q = quad_fit(x, y);
        EXPECT_TRUE(shows(r.fit->a0_text, q.a0, 4)) << codes[0];
        EXPECT_TRUE(shows(r.fit->inv_a1_text, 1 / q.a1, 4)) << codes[0];
        EXPECT_TRUE(shows(r.fit->a2_text, q.a2 * 10000, 8)) << codes[0];
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(shows(r.fit->calc[i], q.calc[i], 4)) << codes[0];
    }
}

// An independent least-squares solution: Householder QR of the centred and scaled codes in
// long double, turned back into the coefficients of the raw code.
struct Coefs {
    long double a0, a1, a2;
};
Coefs reference_fit(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    long double c = 0;
    for (double v : x) c += v;
    c /= n;
    long double h = 0;
    for (double v : x) h = std::max(h, std::fabs(v - c));
    const int k = n == 2 ? 2 : 3;
    std::vector<std::vector<long double>> a(n, std::vector<long double>(k + 1));
    for (std::size_t i = 0; i < n; ++i) {
        const long double t = (x[i] - c) / h;
        a[i][0] = 1;
        a[i][1] = t;
        if (k == 3) a[i][2] = t * t;
        a[i][k] = y[i];
    }
    for (int j = 0; j < k; ++j) {
        long double norm = 0;
        for (std::size_t i = j; i < n; ++i) norm += a[i][j] * a[i][j];
        norm = std::sqrt(norm);
        const long double alpha = a[j][j] > 0 ? -norm : norm;
        std::vector<long double> v(n, 0);
        v[j] = a[j][j] - alpha;
        for (std::size_t i = j + 1; i < n; ++i) v[i] = a[i][j];
        long double vv = 0;
        for (std::size_t i = j; i < n; ++i) vv += v[i] * v[i];
        for (int col = j; col <= k; ++col) {
            long double d = 0;
            for (std::size_t i = j; i < n; ++i) d += v[i] * a[i][col];
            for (std::size_t i = j; i < n; ++i) a[i][col] -= 2 * d / vv * v[i];
        }
    }
    long double b[3] = {};
    for (int j = k - 1; j >= 0; --j) {
        long double s = a[j][k];
        for (int l = j + 1; l < k; ++l) s -= a[j][l] * b[l];
        b[j] = s / a[j][j];
    }
    // y = b0 + b1 (x - c)/h + b2 ((x - c)/h)^2
    const long double b1 = b[1] / h, b2 = b[2] / (h * h);
    return {b[0] - b1 * c + b2 * c * c, b1 - 2 * b2 * c, b2};
}

// Agreement of each coefficient, relative to what it contributes at the largest code (so a
// coefficient that is nearly 0 is not judged by its own tiny size).
double disagreement(const ClbFit& f, const Coefs& ref, const std::vector<double>& x) {
    long double X = 0;
    for (double v : x) X = std::max(X, static_cast<long double>(std::fabs(v)));
    const long double size = std::fabs(ref.a0) + std::fabs(ref.a1) * X + std::fabs(ref.a2) * X * X;
    const long double e0 = std::fabs(f.a0 - ref.a0) / std::max(std::fabs(ref.a0), size);
    const long double e1 = std::fabs(f.a1 - ref.a1) / std::max(std::fabs(ref.a1), size / X);
    const long double e2 = std::fabs(f.a2 - ref.a2) / std::max(std::fabs(ref.a2), size / (X * X));
    return static_cast<double>(std::max({e0, e1, e2}));
}

struct PointSet {
    const char* name;
    std::vector<double> x;
    double a0, a1, a2, noise;
    bool well_conditioned;
};

std::vector<PointSet> point_sets() {
    return {
        {"exact parabola, codes 0..4000", {0, 1000, 2000, 3000, 4000}, 1, 0.002, 1e-7, 0, true},
        {"exact line, two points", {1000, 1570}, -0.99, 0.005, 0, 0, true},
        {"two points, negative codes", {-20000, 31000}, 7, -3e-4, 0, 0, true},
        {"exact parabola, full code range",
         {-32768, -16000, 0, 16000, 32767},
         3,
         1e-3,
         -2e-9,
         0,
         true},
        {"noisy, uneven codes", {812, 1655, 2790, 3702, 4915}, -0.06, 0.0025, -1.3e-9, 0.05, true},
        {"noisy, unordered codes", {4000, 100, 2500, 900, 3300}, 14, -0.003, 2e-8, 0.02, true},
        {"fractional codes", {0.125, 0.5, 1.75, 2.25, 3.5}, 2, 3, -0.5, 0.001, true},
        {"tiny references", {1200, 5600, 9800, 15000, 21000}, 1e-6, 3e-10, 1e-15, 1e-9, true},
        {"codes 5000..25000 noisy", {5000, 10000, 15000, 20000, 25000}, -4, 6e-4, 1e-9, 0.01, true},
        // Codes far from 0 and close together: the monomial coefficients are badly conditioned.
        {"codes 20000..24000", {20000, 21000, 22000, 23000, 24000}, 1, 0.002, 1e-7, 0.01, false},
        {"codes 25000..27000", {25000, 25500, 26000, 26500, 27000}, 1, 0.002, 1e-7, 0.01, false},
        {"codes 30000..31500", {30000, 30400, 30700, 31100, 31500}, 1, 0.002, 1e-7, 0.01, false},
        {"codes -31000..-28000",
         {-31000, -30250, -29500, -28750, -28000},
         5,
         -0.01,
         3e-8,
         0.01,
         false},
    };
}

TEST(ClbFit, AgreesWithAnIndependentLeastSquaresSolution) {
    double worst_bad = 0;
    for (const PointSet& p : point_sets()) {
        unsigned seed = 12345;
        std::vector<double> y;
        std::vector<std::string> xs, ys;
        for (double x : p.x) {
            const double v = p.a0 + p.a1 * x + p.a2 * x * x + p.noise * noise(seed);
            // The fit reads texts; the reference gets the very numbers the texts hold.
            ys.push_back(text(v));
            y.push_back(*clb_number(ys.back()));
            xs.push_back(text(x));
        }
        auto r = clb_fit(col(ys), col(xs));
        ASSERT_TRUE(r) << p.name << ": " << r.error.message;
        for (const auto& c : r.fit->calc) EXPECT_EQ(c.find_first_of("naif"), std::string::npos);
        const double d = disagreement(*r.fit, reference_fit(p.x, y), p.x);
        if (p.well_conditioned)
            EXPECT_LT(d, 1e-9) << p.name;
        else
            worst_bad = std::max(worst_bad, d);
        std::printf("[ fit      ] %-34s relative disagreement %.2e\n", p.name, d);
    }
    // Badly scaled codes lose digits in the normal equations, but within what the fit
    // accepts the loss stays far below the 4 and 8 decimals the texts show.
    EXPECT_LT(worst_bad, 1e-5);
    std::printf("[ fit      ] worst on badly scaled codes %.2e\n", worst_bad);
}

// Random sets over the instrument's code range: every answer is a fit or an error, never a
// non-finite number; fits of well spread codes agree with the reference to 1e-9.
TEST(ClbFit, RandomSetsOverTheCodeRange) {
    unsigned seed = 777;
    double worst_spread = 0, worst_all = 0;
    int refused = 0;
    for (int n = 0; n < 3000; ++n) {
        const bool two = n % 5 == 0;
        std::vector<double> x;
        const double centre = 32000 * noise(seed),
                     width = std::pow(10, 1 + 3.5 * (noise(seed) + 1) / 2);
        while (x.size() < (two ? 2u : 5u)) {
            const double v =
                std::clamp(std::round(centre + width * noise(seed)), -32768.0, 32767.0);
            if (x.empty() || x.back() != v) x.push_back(v);
        }
        const double a0 = 10 * noise(seed), a1 = 1e-3 * noise(seed), a2 = 1e-8 * noise(seed);
        std::vector<double> y;
        std::vector<std::string> xs, ys;
        for (double v : x) {
            ys.push_back(text(a0 + a1 * v + a2 * v * v + 0.01 * noise(seed)));
            y.push_back(*clb_number(ys.back()));
            xs.push_back(text(v));
        }
        auto r = clb_fit(col(ys), col(xs));
        if (!r) {
            EXPECT_FALSE(r.error.is_cell());
            ++refused;
            continue;
        }
        EXPECT_TRUE(std::isfinite(r.fit->a0) && std::isfinite(r.fit->a1) &&
                    std::isfinite(r.fit->a2));
        const double d = disagreement(*r.fit, reference_fit(x, y), x);
        double lo = *std::min_element(x.begin(), x.end()),
               hi = *std::max_element(x.begin(), x.end());
        const double spread = (hi - lo) / std::max(std::fabs(lo), std::fabs(hi));
        // Three codes at least a tenth of the largest code apart keep the problem well conditioned.
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        const bool well = two ? spread > 0.1 : spread > 0.2 && [&] {
            for (double mid : sorted)
                if (mid - lo > 0.1 * (hi - lo) && hi - mid > 0.1 * (hi - lo)) return true;
            return false;
        }();
        if (well) {
            EXPECT_LT(d, 1e-9) << n;
            worst_spread = std::max(worst_spread, d);
        }
        worst_all = std::max(worst_all, d);
    }
    std::printf(
        "[ fit      ] random sets: worst well spread %.2e, worst accepted %.2e, refused %d "
        "of 3000\n",
        worst_spread, worst_all, refused);
}

TEST(ClbCorrection, MovesA0ByTheDifferenceOfTruthAndReading) {
    auto r = a0_corr("0.5", "7.00", "      6.95");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r.a0_text, "    0.5500");
    for (auto bad : {std::vector<std::string>{"x", "7", "6.95"},
                     {"0.5", "", "6.95"},
                     {"0.5", "7", "       Nan"},
                     {"1e39", "7", "6.95"},
                     {"3e38", "3e38", "0"}})
        EXPECT_FALSE(a0_corr(bad[0], bad[1], bad[2])) << bad[0] << bad[1] << bad[2];
}

TEST(ClbNumber, AcceptsTheNumberTextAndNothingElse) {
    for (auto [t, v] : std::vector<std::pair<const char*, double>>{{"1", 1},
                                                                   {"  -2.5", -2.5},
                                                                   {"+3", 3},
                                                                   {".5", 0.5},
                                                                   {"5.", 5},
                                                                   {"1e3", 1000},
                                                                   {"-1.5E-2", -0.015},
                                                                   {"7.00", 7}})
        EXPECT_EQ(clb_number(t), v) << t;
    for (auto t :
         {"", " ", "1,5", "1 ", "abc", "1e", "--1", "inf", "nan", "0x10", ".", "-", "1e400"})
        EXPECT_FALSE(clb_number(t)) << t;
    EXPECT_FALSE(clb_float("1e39"));
    EXPECT_EQ(clb_float("1e38"), 1e38f);
}

TEST(ClbNumber, FixedTexts) {
    EXPECT_EQ(clb_fixed(4.01, 10, 4), "    4.0100");
    EXPECT_EQ(clb_fixed(-0.99, 5, 4), "-0.9900");
    EXPECT_EQ(clb_fixed(123456.5, 5, 2), "123456.50");
    EXPECT_EQ(clb_fixed(-1e-9, 5, 2), " 0.00");
    EXPECT_EQ(clb_fixed(-0.006, 5, 2), "-0.01");
    EXPECT_EQ(clb_fixed(1e300, 5, 4).size(), 301u + 5u);
}

}  // namespace
