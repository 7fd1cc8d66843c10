/*
 * Builds a fixed table of recognisable microcode versions once and hands it out by reference. Each
 * version is a namespace-scope constant. makeBuiltIn fills two lists, text and data, whose rows
 * pair a segment size and a 64-bit hash with the versions that row identifies, then sortBySize
 * orders both lists by ascending size. builtIn caches the result in a function-local static, so
 * the tables are built on the first call and shared by every later caller. The rows hold only the
 * addresses of the version objects, and the static storage of those objects keeps every address
 * valid for the whole run.
 */
#include <kova/gbi.h>

#include <algorithm>

// The microcode versions this program recognises, by hashes of the start of their text
// and data segments as they lie in the memory image. Only versions of the F3DEX2
// generation, whose command encoding this program's display lists use, have known hashes;
// a row without a known hash could never match, so none is listed.

namespace Kova {

namespace {

// Arguments after the name and family are passed through as given. Among them, every F3DLX2 and
// F3DFLX2 version carries {1, 0, 1, 0}, every Rej or ReJ build has a 1 in the third place, and
// every NoN build has a 1 in the second place, so a new row should follow the same pattern as its
// siblings.
const GBIVersion F3DEX2_fifo_203{"F3DEX2.fifo 2.03", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DLX2_fifo_203_Rej{"F3DLX2.fifo 2.03.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
// Its family is Unsupported, yet it keeps a row in each table below, as do the other Unsupported
// versions.
const GBIVersion F3DFLX2_fifo_203F_ReJ{"F3DFLX2.fifo 2.03F.ReJ", GBIFamily::Unsupported, {1, 0, 1, 0}, false};
const GBIVersion F3DEX2_fifo_204{"F3DEX2.fifo 2.04", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_204H{"F3DEX2.fifo 2.04H", GBIFamily::F3DEX2, {0, 0, 0, 1}, false};
const GBIVersion F3DEX2_fifo_205{"F3DEX2.fifo 2.05", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_205_Rej{"F3DEX2.fifo 2.05.Rej", GBIFamily::F3DEX2, {0, 0, 1, 0}, false};
const GBIVersion F3DEX2_fifo_206_Rej{"F3DEX2.fifo 2.06.Rej", GBIFamily::F3DEX2, {0, 0, 1, 0}, false};
const GBIVersion F3DLX2_fifo_205_Rej{"F3DLX2.fifo 2.05.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
const GBIVersion F3DLX2_fifo_206_Rej{"F3DLX2.fifo 2.06.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
const GBIVersion F3DAM2_fifo_205{"F3DAM2.fifo 2.05", GBIFamily::Unsupported, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_206{"F3DEX2.fifo 2.06", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_207{"F3DEX2.fifo 2.07", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_208{"F3DEX2.fifo 2.08", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_208_Rej{"F3DEX2.fifo 2.08.Rej", GBIFamily::F3DEX2, {0, 0, 1, 0}, false};
const GBIVersion F3DLX2_fifo_208_Rej{"F3DLX2.fifo 2.08.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
const GBIVersion F3DEX2_fifo_208_D{"F3DEX2.fifo 2.08 (game variant D)", GBIFamily::Unsupported, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_fifo_208_POSLIGHT{"F3DEX2.fifo 2.08 (POSLIGHT)", GBIFamily::F3DEX2, {0, 0, 0, 0}, true};
const GBIVersion F3DEX2_xbus_205{"F3DEX2.xbus 2.05", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DEX2_xbus_207{"F3DEX2.xbus 2.07", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DLX2_xbus_207_Rej{"F3DLX2.xbus 2.07.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
const GBIVersion F3DEX2_xbus_208{"F3DEX2.xbus 2.08", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DLX2_xbus_208_Rej{"F3DLX2.xbus 2.08.Rej", GBIFamily::F3DEX2, {1, 0, 1, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_203{"F3DEX2.NoN.fifo 2.03", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_204{"F3DEX2.NoN.fifo 2.04", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_205{"F3DEX2.NoN.fifo 2.05", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
// Publisher variants repeat their base version's other arguments and differ only in being
// Unsupported.
const GBIVersion F3DEX2_NoN_fifo_205_P{
    "F3DEX2.NoN.fifo 2.05 (publisher variant)", GBIFamily::Unsupported, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_206{"F3DEX2.NoN.fifo 2.06", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_207{"F3DEX2.NoN.fifo 2.07", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_208{"F3DEX2.NoN.fifo 2.08", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_fifo_208H{"F3DEX2.NoN.fifo 2.08H", GBIFamily::F3DEX2, {0, 1, 0, 1}, false};
const GBIVersion F3DEX2_NoN_xbus_206{"F3DEX2.NoN.xbus 2.06", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DEX2_NoN_xbus_208{"F3DEX2.NoN.xbus 2.08", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DZEX2_NoN_fifo_206H{"F3DZEX2.NoN.fifo 2.06H", GBIFamily::F3DZEX2, {0, 1, 0, 0}, false};
const GBIVersion F3DZEX2_NoN_fifo_208I{"F3DZEX2.NoN.fifo 2.08I", GBIFamily::F3DZEX2, {0, 1, 0, 0}, true};
const GBIVersion F3DZEX2_NoN_fifo_208J{"F3DZEX2.NoN.fifo 2.08J", GBIFamily::F3DZEX2, {0, 1, 0, 0}, true};
const GBIVersion S2DEX2_fifo_204{"S2DEX2.fifo 2.04", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_fifo_205{"S2DEX2.fifo 2.05", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_fifo_206{"S2DEX2.fifo 2.06", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_fifo_207{"S2DEX2.fifo 2.07", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_fifo_205_Safe{"S2DEX2.fifo 2.05 [Safe]", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_fifo_208{"S2DEX2.fifo 2.08", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_xbus_206{"S2DEX2.xbus 2.06", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion S2DEX2_xbus_208{"S2DEX2.xbus 2.08", GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
const GBIVersion L3DEX2_fifo_205{"L3DEX2.fifo 2.05", GBIFamily::L3DEX2, {0, 0, 0, 0}, false};
const GBIVersion L3DEX2_fifo_205_P{"L3DEX2.fifo 2.05 (publisher variant)", GBIFamily::Unsupported, {0, 0, 0, 0}, false};
const GBIVersion L3DEX2_fifo_208{"L3DEX2.fifo 2.08", GBIFamily::L3DEX2, {0, 0, 0, 0}, false};

// Rows are written grouped by version for reading. Their final order comes from sortBySize, so the
// order written here matters only among rows of equal size.
GBIDatabase makeBuiltIn() {
    GBIDatabase database;
    // Three text rows name several versions, because those versions share one size and hash here:
    // the F3DEX2 2.05.Rej and 2.06.Rej pair, the F3DLX2 pair of the same numbers, and S2DEX2 2.05,
    // 2.06 and 2.07. Each of them still has its own data row below, so only the data table tells
    // them apart.
    database.text = {
        {0x1370, 0xB15C4DE0C3534F47ull, {&F3DEX2_fifo_203}},
        {0x1188, 0x4AEEB7B9E57E2D2Eull, {&F3DLX2_fifo_203_Rej}},
        {0x1188, 0x2E8975DFB266FFA1ull, {&F3DFLX2_fifo_203F_ReJ}},
        {0x1390, 0xF2931E7E69049A7Aull, {&F3DEX2_fifo_204}},
        {0x1390, 0x15C2462591E78D2Bull, {&F3DEX2_fifo_204H}},
        {0x1390, 0xBA192DFA28437D3Dull, {&F3DEX2_fifo_205}},
        {0x1188, 0x462D273E7C98CAC7ull, {&F3DEX2_fifo_205_Rej, &F3DEX2_fifo_206_Rej}},
        {0x1188, 0x87A4C67F1885E875ull, {&F3DLX2_fifo_205_Rej, &F3DLX2_fifo_206_Rej}},
        {0x1188, 0x6F800A00CF591778ull, {&F3DAM2_fifo_205}},
        {0x1390, 0x0B8FE363267ADCB4ull, {&F3DEX2_fifo_206}},
        {0x1390, 0x8C1C9814E75E1B4Bull, {&F3DEX2_fifo_207}},
        {0x1390, 0xCF55FAE288BFE48Dull, {&F3DEX2_fifo_208}},
        {0x1188, 0xB9FBB8E71F72B596ull, {&F3DEX2_fifo_208_Rej}},
        {0x1188, 0x5235C026EC14B4FBull, {&F3DLX2_fifo_208_Rej}},
        {0x1378, 0xC2AE06B691610132ull, {&F3DEX2_fifo_208_D}},
        {0x1630, 0x4588323F6F7E7720ull, {&F3DEX2_fifo_208_POSLIGHT}},
        {0x13A0, 0xD734CFD78F6CCD45ull, {&F3DEX2_xbus_205}},
        {0x13A0, 0x0A4F40D3A58CB674ull, {&F3DEX2_xbus_207}},
        {0x1198, 0x3B23DFF75831391Cull, {&F3DLX2_xbus_207_Rej}},
        {0x13A0, 0xA7B96A2FC8C94E60ull, {&F3DEX2_xbus_208}},
        {0x1198, 0xD5E0AABE069BA75Cull, {&F3DLX2_xbus_208_Rej}},
        {0x1370, 0xCFCF197526613F82ull, {&F3DEX2_NoN_fifo_203}},
        {0x1390, 0xDF624201BC21895Eull, {&F3DEX2_NoN_fifo_204}},
        {0x1390, 0x0856C0CA45B9ABC4ull, {&F3DEX2_NoN_fifo_205}},
        {0x1390, 0x07287E3B3682EFBBull, {&F3DEX2_NoN_fifo_205_P}},
        {0x1390, 0x150739719E00ADD0ull, {&F3DEX2_NoN_fifo_206}},
        {0x1390, 0xA4686FA3C97AD3CCull, {&F3DEX2_NoN_fifo_207}},
        {0x1390, 0x4C12DAE0534D7135ull, {&F3DEX2_NoN_fifo_208}},
        {0x1390, 0x35D374BE816BC7DAull, {&F3DEX2_NoN_fifo_208H}},
        {0x13A0, 0xBA58701614D1A902ull, {&F3DEX2_NoN_xbus_206}},
        {0x13A0, 0x9BF34794D785E01Bull, {&F3DEX2_NoN_xbus_208}},
        {0x1390, 0x1A24186AD41D2568ull, {&F3DZEX2_NoN_fifo_206H}},
        {0x1630, 0xF5EE0949F308CFE3ull, {&F3DZEX2_NoN_fifo_208I}},
        {0x1630, 0x7502444D3DDBD4BFull, {&F3DZEX2_NoN_fifo_208J}},
        {0x18C0, 0xB524D27BED87DE3Aull, {&S2DEX2_fifo_204}},
        {0x18C0, 0x7F6DEA6A33FF67BDull, {&S2DEX2_fifo_205, &S2DEX2_fifo_206, &S2DEX2_fifo_207}},
        {0x18C0, 0x252C09A4BBB2F9D3ull, {&S2DEX2_fifo_205_Safe}},
        {0x18C0, 0x9300F34F3B438634ull, {&S2DEX2_fifo_208}},
        {0x18D0, 0x1B84EB8DEF3DC2E7ull, {&S2DEX2_xbus_206}},
        {0x18D0, 0xDD4DDB087A3CAC5Eull, {&S2DEX2_xbus_208}},
        {0x1190, 0xA2F9906594260FD4ull, {&L3DEX2_fifo_205}},
        {0x1190, 0x019210E4F59B27C1ull, {&L3DEX2_fifo_205_P}},
        {0x1190, 0x60B6BA671EE6F1F6ull, {&L3DEX2_fifo_208}},
    };
    // Each data row names one version, and each version declared above has exactly one row here.
    // Sizes run from 0x390 to 0x430, all smaller than the smallest text size of 0x1188.
    database.data = {
        {0x420, 0x3BF767E62B44ABC6ull, {&F3DEX2_fifo_203}},
        {0x410, 0xE967951D7760E73Cull, {&F3DLX2_fifo_203_Rej}},
        {0x3B0, 0x33FF4026CF6458F5ull, {&F3DFLX2_fifo_203F_ReJ}},
        {0x420, 0xB2C65790C7A8D338ull, {&F3DEX2_fifo_204}},
        {0x420, 0x4484B6D3398C3B6Cull, {&F3DEX2_fifo_204H}},
        {0x420, 0xF71B0A57D680F2B3ull, {&F3DEX2_fifo_205}},
        {0x410, 0x9AB5B5144A3BD300ull, {&F3DEX2_fifo_205_Rej}},
        {0x410, 0x7BF113F398B8301Cull, {&F3DLX2_fifo_205_Rej}},
        {0x430, 0xD7D5F81345FC5310ull, {&F3DAM2_fifo_205}},
        {0x420, 0xD4619CEDD1213E15ull, {&F3DEX2_fifo_206}},
        {0x410, 0xD3135F48A08C1982ull, {&F3DEX2_fifo_206_Rej}},
        {0x410, 0x47BA278DD7DB79EBull, {&F3DLX2_fifo_206_Rej}},
        {0x420, 0xF8649121FAB40A06ull, {&F3DEX2_fifo_207}},
        {0x420, 0x3D4CAB9C82AD3772ull, {&F3DEX2_fifo_208}},
        {0x410, 0x14F9D11C0F58AFB5ull, {&F3DEX2_fifo_208_Rej}},
        {0x410, 0x25A00931C3C2A573ull, {&F3DLX2_fifo_208_Rej}},
        {0x420, 0xD381B0139965EE5Cull, {&F3DEX2_fifo_208_D}},
        {0x420, 0xB411ADC06FAA9D83ull, {&F3DEX2_fifo_208_POSLIGHT}},
        {0x420, 0x58BA836DE5C3B968ull, {&F3DEX2_xbus_205}},
        {0x420, 0x1D0B2B02F7C09D84ull, {&F3DEX2_xbus_207}},
        {0x410, 0xCE0DAA8259433956ull, {&F3DLX2_xbus_207_Rej}},
        {0x420, 0x5FB335C8CDF86F48ull, {&F3DEX2_xbus_208}},
        {0x410, 0x2869DC3116DEA560ull, {&F3DLX2_xbus_208_Rej}},
        {0x420, 0x38FF0FE9D7CFBD34ull, {&F3DEX2_NoN_fifo_203}},
        {0x420, 0x2E3B70A49807BF89ull, {&F3DEX2_NoN_fifo_204}},
        {0x420, 0xE57A61CA7770A4EAull, {&F3DEX2_NoN_fifo_205}},
        {0x420, 0xD62BDC3A200CBB35ull, {&F3DEX2_NoN_fifo_205_P}},
        {0x420, 0xD415349186DC365Cull, {&F3DEX2_NoN_fifo_206}},
        {0x420, 0x806BEAF49F944E89ull, {&F3DEX2_NoN_fifo_207}},
        {0x420, 0x3BE3FAD9073FEB78ull, {&F3DEX2_NoN_fifo_208}},
        {0x420, 0xE762274AB4B747CDull, {&F3DEX2_NoN_fifo_208H}},
        {0x420, 0x3E29DC0570E8B835ull, {&F3DEX2_NoN_xbus_206}},
        {0x420, 0x8309F513B20C9040ull, {&F3DEX2_NoN_xbus_208}},
        {0x420, 0xE3E5C20BC750105Eull, {&F3DZEX2_NoN_fifo_206H}},
        {0x420, 0x002D7FA254ABD8E7ull, {&F3DZEX2_NoN_fifo_208I}},
        {0x420, 0x6069A2803CB39E66ull, {&F3DZEX2_NoN_fifo_208J}},
        {0x390, 0xB3108E4928CB6B1Dull, {&S2DEX2_fifo_204}},
        {0x390, 0x47829093527F366Bull, {&S2DEX2_fifo_205}},
        {0x390, 0x01DE3936615B8C9Cull, {&S2DEX2_fifo_205_Safe}},
        {0x390, 0x507670688A6E0671ull, {&S2DEX2_fifo_206}},
        {0x390, 0xB0FA15F7CFBB1978ull, {&S2DEX2_fifo_207}},
        {0x390, 0x50EF0DFBD3A8CD0Full, {&S2DEX2_fifo_208}},
        {0x390, 0x123C6688307483B6ull, {&S2DEX2_xbus_206}},
        {0x390, 0x4143792286C20CFFull, {&S2DEX2_xbus_208}},
        {0x3F0, 0x58F659DEBA493C69ull, {&L3DEX2_fifo_205}},
        {0x3F0, 0x772E4F4BD7F82DEFull, {&L3DEX2_fifo_205_P}},
        {0x3F0, 0xE261C98A63863DB4ull, {&L3DEX2_fifo_208}},
    };
    // The text list shows how the sort works. The seven 0x1188 rows move ahead of the F3DEX2 2.03
    // row of size 0x1370, even though that row is written first, and they keep their written order
    // among themselves, with 2.03.Rej still ahead of 2.03F.ReJ.
    database.sortBySize();
    return database;
}

} // namespace

// Every call returns the same object, and the reference stays valid until the program exits.
const GBIDatabase& GBIDatabase::builtIn() {
    // The static is initialised on the first call only, and the language makes concurrent first
    // calls wait for that single initialisation instead of building the table twice.
    static const GBIDatabase database = makeBuiltIn();
    return database;
}

// Sorts both lists by ascending size. Rows appended after makeBuiltIn are not placed by size until
// this runs again.
void GBIDatabase::sortBySize() {
    // Compares size alone, with hash and versions playing no part, so rows of equal size count as
    // ties.
    const auto bySize = [](const GBIDatabaseEntry& a, const GBIDatabaseEntry& b) { return a.size < b.size; };
    // stable_sort keeps tied rows in their written order, which plain sort does not promise.
    std::stable_sort(text.begin(), text.end(), bySize);
    std::stable_sort(data.begin(), data.end(), bySize);
}

} // namespace Kova
