// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/types_file.h"

#include <gtest/gtest.h>

#include "model/default_type.h"
#include "sim/demo_files.h"
#include "test_util.h"

using namespace kalvor;
using testutil::Raw;

namespace {
// One type block written straight from the layout: name, S, P, D, V, P×3 texts, S×15 texts,
// D texts, C, C texts.
void type_block(Raw& r, const std::string& name, int s, int p, int d, int v, int c,
                const std::string& par_name = "p") {
    // The counts go in as 16-bit words in the order S, P, D, V. Each text is a 16-bit length
    // followed by its bytes. For example, "m1" becomes 02 00 6D 31.
    r.text(name).u16(s).u16(p).u16(d).u16(v);
    // Each parameter gets three texts: a name, "REAL" and its own index k. So par[3][k] must read
    // back as k, which is what the par[3][2] check relies on.
    for (int k = 1; k <= p; ++k) r.text(par_name).text("REAL").text(std::to_string(k));
    // Sensor texts are numbered j*100+col, so a text names its own place. Sensor 2, column 15 is
    // "215", which the test reads as sens[15][2].
    for (int j = 1; j <= s; ++j)
        for (int col = 1; col <= 15; ++col) r.text(std::to_string(j * 100 + col));
    for (int k = 1; k <= d; ++k) r.text("d" + std::to_string(k));
    // The comment count comes after the D texts, not with the other four counts.
    r.u16(c);
    for (int k = 1; k <= c; ++k) r.text("c" + std::to_string(k));
}
}  // namespace

TEST(TypesFile, ReadsIndependentFixture) {
    Raw r;
    r.u16(3);
    type_block(r, "m1", 1, 0, 0, 1, 0);
    type_block(r, "\xD0\xE5\xE0\xEA\xF2\xEE\xF0", 2, 3, 2, 2, 1);  // "Реактор"
    type_block(r, "PM-330", 4, 20, 0, 4, 1);
    // The layout's own example: the first bytes of a file with type m1.
    const std::vector<uint8_t> head = {0x03, 0x00, 0x02, 0x00, 0x6D, 0x31, 0x01,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    // The 14 bytes are: a type count of 3; the name "m1" (length 2, then 6D 31); then S=1, P=0,
    // D=0 and V=1, each as two bytes.
    ASSERT_TRUE(std::equal(head.begin(), head.end(), r.b.begin()));

    DeviceModel m;
    // The chooser lists the type names in file order. The name given as Windows-1251 bytes comes
    // back as the readable text.
    TypesRead res = decode_types(r.b.data(), r.b.size(), m);
    EXPECT_TRUE(res.warnings.empty());
    ASSERT_EQ(m.ntypes, 3);
    EXPECT_EQ(res.chooser, (std::vector<std::string>{"m1", "Реактор", "PM-330"}));
    // Type records are indexed from 1, so types[2] is the second block written above.
    const Ttip& t = m.types[2];
    EXPECT_EQ(t.nsens, 2);
    EXPECT_EQ(t.npar, 3);
    EXPECT_EQ(t.ndis, 2);
    EXPECT_EQ(t.nvis, 2);
    EXPECT_EQ(t.ncom, 1);
    EXPECT_EQ(t.par[3][2].str(), "2");
    EXPECT_EQ(t.sens[15][2].str(), "215");
    EXPECT_EQ(t.dis[2].str(), "d2");
    EXPECT_EQ(t.com[1].str(), "c1");
    EXPECT_EQ(m.types[1].ncom, 0);  // an empty comment keeps the types after it intact
    EXPECT_EQ(m.types[3].npar, 20);
    // Written back byte for byte.
    EXPECT_EQ(encode_types(m), r.b);
}

TEST(TypesFile, LongTextIsSkippedWholeAndCut) {
    Raw r;
    r.u16(2);
    // The name is 60 characters long, but only 40 are kept. Type B reading back as "B" shows that
    // the reader steps over all 60 bytes before it cuts the text.
    type_block(r, "A", 1, 1, 0, 1, 0, std::string(60, 'x'));
    type_block(r, "B", 1, 0, 0, 1, 0);
    DeviceModel m;
    auto res = decode_types(r.b.data(), r.b.size(), m);
    ASSERT_EQ(m.ntypes, 2);
    EXPECT_EQ(m.types[1].par[1][1].str(), std::string(40, 'x'));
    EXPECT_EQ(m.types[2].name, "B");
}

TEST(TypesFile, BadFilesReadAsFarAsSafe) {
    struct Case {
        const char* what;
        Raw file;
        int ntypes;
        bool warned;
    };
    std::vector<Case> cases;
    {
        Raw r;
        r.u16(20);
        for (int i = 1; i <= 20; ++i) type_block(r, "T" + std::to_string(i), 1, 0, 0, 1, 0);
        // Twenty types are declared, but only the first 15 records are filled, and a warning is
        // given.
        cases.push_back({"more than 15 types", r, 15, true});
    }
    {
        Raw r;
        r.u16(2);
        type_block(r, "A", 2, 2, 0, 1, 0);
        type_block(r, "B", 2, 2, 0, 1, 0);
        // Type B ends with its last sensor text "215" (2 length bytes + 3) and a 2-byte comment
        // count, so dropping 7 bytes cuts B inside its sensor texts. Type A stays whole.
        r.b.resize(r.b.size() - 7);  // cut inside type B
        cases.push_back({"cut inside the second type", r, 1, true});
    }
    {
        Raw r;
        r.u16(1);
        // Each count exceeds what a record holds. The clamped values are checked after the loop.
        type_block(r, "Big", 9, 32, 33, 9, 31);
        cases.push_back({"counts above the record", r, 1, true});
    }
    cases.push_back({"empty file", Raw{}, 0, true});
    {
        Raw r;
        // A file that declares zero types is also warned about, just like an empty one.
        r.u16(0);
        cases.push_back({"zero types", r, 0, true});
    }
    {
        Raw r;
        // A text length of 0xFFFF is followed by a single byte, so not even the first name can be
        // read.
        r.u16(1).u16(0xFFFF).u8('a');
        cases.push_back({"text length past the end", r, 0, true});
    }
    // A model that already holds full records reads each file exactly as a fresh one: nothing
    // of the earlier records is left, in the records read or after them.
    Raw full;
    full.u16(15);
    // Fifteen types, each at the same over-large counts, fill every record. This dirties the model
    // before each case.
    for (int i = 1; i <= 15; ++i) type_block(full, "Full" + std::to_string(i), 9, 32, 33, 9, 31);
    DeviceModel reused;
    for (auto& c : cases) {
        DeviceModel m;
        auto res = decode_types(c.file.b.data(), c.file.b.size(), m);
        EXPECT_EQ(m.ntypes, c.ntypes) << c.what;
        EXPECT_EQ(!res.warnings.empty(), c.warned) << c.what;
        EXPECT_EQ(res.chooser.size(), static_cast<size_t>(c.ntypes)) << c.what;
        decode_types(full.b.data(), full.b.size(), reused);
        ASSERT_EQ(reused.ntypes, 15);
        // Decoding into the dirty model must give exactly the result that the fresh model m got.
        // The comparison covers all kTypeRecords records, not just the first ntypes.
        decode_types(c.file.b.data(), c.file.b.size(), reused);
        EXPECT_EQ(reused.ntypes, m.ntypes) << c.what;
        for (int t = 1; t <= kTypeRecords; ++t)
            EXPECT_TRUE(reused.types[t] == m.types[t]) << c.what << " " << t;
    }
    // Counts above the record are clamped, and what follows them is still in place.
    DeviceModel m;
    // cases[2] is the "counts above the record" file.
    decode_types(cases[2].file.b.data(), cases[2].file.b.size(), m);
    EXPECT_EQ(m.types[1].nsens, 8);
    EXPECT_EQ(m.types[1].npar, 30);
    EXPECT_EQ(m.types[1].ndis, 32);
    // Thirty comments are kept, and the 30th is still "c30". This shows the reader consumed the 31
    // declared texts in order, even though it stores fewer.
    EXPECT_EQ(m.types[1].ncom, 30);
    EXPECT_EQ(m.types[1].com[30].str(), "c30");
}

TEST(TypesFile, FileRoundTripAndMissingFile) {
    testutil::TempDir dir;
    DeviceModel m;
    make_demo_types(m);
    ASSERT_TRUE(wrf_tip(dir.file("pHtip.tp"), m));
    auto first = testutil::slurp(dir.file("pHtip.tp"));
    DeviceModel back;
    auto r = rdf_tip(dir.file("pHtip.tp"), back);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->warnings.empty());
    EXPECT_EQ(back.ntypes, 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(back.types[i], m.types[i]);
    ASSERT_TRUE(wrf_tip(dir.file("again.tp"), back));
    // Writing back what was read gives the same bytes as the first write.
    EXPECT_EQ(testutil::slurp(dir.file("again.tp")), first);

    auto missing = rdf_tip(dir.file("nope.tp"), back);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "В текущем каталоге не найден файл типов устройств " + dir.file("nope.tp"));
    // A failed read still empties the model, even though back held four types before.
    EXPECT_EQ(back.ntypes, 0);
}

TEST(TypesFile, DefaultTypeFileHasOneTypeWithA52ByteBlock) {
    DeviceModel m;
    m.types[1] = default_type();
    m.ntypes = 1;
    Bytes b = encode_types(m);
    DeviceModel back;
    decode_types(b.data(), b.size(), back);
    ASSERT_EQ(back.ntypes, 1);
    EXPECT_EQ(back.types[1].name, "PM-330");
    int bytes = 0;
    for (int k = 1; k <= back.types[1].npar; ++k)
        bytes += param_size(back.types[1].par[2][k].str());
    EXPECT_EQ(bytes, 52);
}
