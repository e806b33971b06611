// The field catalogue: load order, wrap-around, failed loads, and the release of the old
// samples before every read.
#include <gtest/gtest.h>

#include "field/FieldCatalogue.h"
#include "field_test_support.h"

namespace {

// A folder with the five catalogue files, each a one-node field whose value is the
// entry's index, so that a load shows which file it read.
struct CatalogueFolder {
    CatalogueFolder() {
        for (int index = 0; index < fieldCatalogueSize; ++index) {
            folder.write(std::string(fieldCatalogue[index]) + ".gslib",
                         "1 1 1\n1\nv\n" + std::to_string(index) + "\n");
        }
    }
    std::string directory() const { return folder.path.string() + "/"; }
    ScratchFolder folder;
};

TEST(FieldCatalogue, LoadsFromVortexSpiralAndWrapsAround) {
    CatalogueFolder catalogue;
    VectorField field;
    std::string name;
    int32_t next = 3;  // the start value: the first load is vortex_spiral
    const struct {
        const char* name;
        int32_t nextAfter;
    } loads[] = {{"vortex_spiral", 4}, {"producer", 0}, {"u_speed", 1}, {"channel", 2},
                 {"vortex", 3},        {"vortex_spiral", 4}};
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        StdoutCapture capture;
        changeVectorField(field, name, next, catalogue.directory());
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(name, load.name);
        EXPECT_EQ(next, load.nextAfter);
        ASSERT_NE(field.samples, nullptr);
        EXPECT_EQ(field.samples[0], static_cast<float>((load.nextAfter + 4) % 5));
    }
}

TEST(FieldCatalogue, FailedLoadKeepsTheNameDropsTheSamplesAndMovesOn) {
    CatalogueFolder catalogue;
    std::filesystem::remove(catalogue.folder.path / "producer.gslib");
    VectorField field;
    std::string name;
    int32_t next = 3;
    changeVectorField(field, name, next, catalogue.directory());
    ASSERT_NE(field.samples, nullptr);  // vortex_spiral

    StdoutCapture capture;
    changeVectorField(field, name, next, catalogue.directory());
    EXPECT_EQ(capture.text(), "Input file error\n");
    EXPECT_EQ(name, "producer");
    EXPECT_EQ(next, 0);
    // The previous field's samples are gone, not kept in place of the failed one.
    EXPECT_EQ(field.samples, nullptr);
    EXPECT_EQ(field.U, 1);  // the integers of the last successful read

    changeVectorField(field, name, next, catalogue.directory());
    EXPECT_EQ(name, "u_speed");
    ASSERT_NE(field.samples, nullptr);
    EXPECT_EQ(field.samples[0], 0.0f);
}

// With no files at all every switch prints the message and the name still moves on.
TEST(FieldCatalogue, WithoutFilesEverySwitchReportsAndMovesOn) {
    ScratchFolder empty;
    VectorField field;
    field.samples.reset(new float[3]{1, 2, 3});
    std::string name;
    int32_t next = 3;
    for (const char* expected : {"vortex_spiral", "producer", "u_speed"}) {
        StdoutCapture capture;
        changeVectorField(field, name, next, empty.path.string() + "/");
        EXPECT_EQ(capture.text(), "Input file error\n");
        EXPECT_EQ(name, expected);
        EXPECT_EQ(field.samples, nullptr);
    }
}

}  // namespace
