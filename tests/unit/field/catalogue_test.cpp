// The field catalogue: load order, wrap-around, failed loads, and the release of the old
// samples before every read.
#include <gtest/gtest.h>

#include <cmath>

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
    } loads[] = {{"vortex_spiral", 4}, {"producer", 0}, {"u_speed", 1},
                 {"channel", 2},       {"vortex", 3},   {"vortex_spiral", 4}};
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

// Field files given to the program take the catalogue's place: read from the first, in
// order, wrapping; each named by its base name; a missing one reported as the catalogue's.
TEST(FieldFiles, LoadInOrderFromTheFirstAndWrap) {
    ScratchFolder folder;
    const std::vector<std::string> files = {folder.write("ocean.gslib", "1 1 1\n1\nu\n10\n"),
                                            folder.write("wind.txt", "1 1 1\n1\nu\n20\n"),
                                            (folder.path / "gone.gslib").string()};
    VectorField field;
    std::string name;
    int32_t next = firstFieldIndex(files, 3);
    EXPECT_EQ(next, 0);
    const struct {
        const char* name;
        float value;  // NaN: no samples
        const char* printed;
        int32_t nextAfter;
    } loads[] = {{"ocean.gslib", 10.0f, "", 1},
                 {"wind.txt", 20.0f, "", 2},
                 {"gone.gslib", std::nanf(""), "Input file error\n", 0},
                 {"ocean.gslib", 10.0f, "", 1}};
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        StdoutCapture capture;
        changeVectorField(field, name, next, files, "/nowhere/");
        EXPECT_EQ(capture.text(), load.printed);
        EXPECT_EQ(name, load.name);
        EXPECT_EQ(next, load.nextAfter);
        if (std::isnan(load.value)) {
            EXPECT_EQ(field.samples, nullptr);
        } else {
            ASSERT_NE(field.samples, nullptr);
            EXPECT_EQ(field.samples[0], load.value);
        }
    }
    EXPECT_STREQ(fieldNameSuffix(files), "");
}

// With one file every switch reads it again, so a re-converted file shows on "f".
TEST(FieldFiles, OneFileIsReadAgainOnEverySwitch) {
    ScratchFolder folder;
    const std::vector<std::string> files = {folder.write("sea.gslib", "1 1 1\n1\nu\n1\n")};
    VectorField field;
    std::string name;
    int32_t next = firstFieldIndex(files, 3);
    changeVectorField(field, name, next, files);
    ASSERT_NE(field.samples, nullptr);
    EXPECT_EQ(field.samples[0], 1.0f);
    EXPECT_EQ(next, 0);
    folder.write("sea.gslib", "2 1 1\n1\nu\n5\n6\n");
    changeVectorField(field, name, next, files);
    ASSERT_NE(field.samples, nullptr);
    EXPECT_EQ(field.U, 2);
    EXPECT_EQ(field.samples[1], 6.0f);
    EXPECT_EQ(name, "sea.gslib");
}

// No files: the catalogue, from the caller's start index, with ".gslib" after its names.
TEST(FieldFiles, NoFilesMeansTheCatalogue) {
    CatalogueFolder catalogue;
    const std::vector<std::string> none;
    VectorField field;
    std::string name;
    int32_t next = firstFieldIndex(none, 3);
    changeVectorField(field, name, next, none, catalogue.directory());
    EXPECT_EQ(name, "vortex_spiral");
    EXPECT_EQ(next, 4);
    EXPECT_STREQ(fieldNameSuffix(none), ".gslib");
}
