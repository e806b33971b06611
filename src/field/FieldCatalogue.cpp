// The field catalogue and the switch to its next entry.
#include "field/FieldCatalogue.h"

#include <vector>

#include "field/GslibReader.h"

namespace {

// Names and loads the entry at nextFieldIndex, then advances the index, wrapping after
// entry `entries` - 1.
void loadEntry(VectorField& currentField, std::string& currentFieldName, int32_t& nextFieldIndex,
               int32_t entries, const std::string& name, const std::string& path,
               const FieldFileLoader& load) {
    // Release first: a failed read must not leave the previous field in place.
    currentField.samples.reset();
    // Set before the read, so after a failed load the name is that of the entry that failed.
    currentFieldName = name;
    currentField.samples = load(path, currentField);
    // Advances even when `load` returned nothing, so the next switch moves on to the following
    // entry instead of retrying this one.
    nextFieldIndex += 1;
    // With five entries, loading index 4 makes it 5, which is above 4, so it returns to 0.
    if (nextFieldIndex > entries - 1) {
        nextFieldIndex = 0;
    }
}

// Fits readGslibField to FieldFileLoader; the variable names it collects are dropped on return.
std::unique_ptr<float[]> readProgramField(const std::string& path, VectorField& field) {
    std::vector<std::string> variableNames;
    return readGslibField(path, field, variableNames);
}

}  // namespace

void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::string& directory) {
    const std::string name = fieldCatalogue[nextFieldIndex];
    // The parts are joined as they stand, so `directory` must end with '/'.
    loadEntry(currentField, currentFieldName, nextFieldIndex, fieldCatalogueSize, name,
              directory + name + ".gslib", readProgramField);
}

void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::vector<std::string>& fieldFiles,
                       const std::string& directory) {
    if (fieldFiles.empty()) {
        changeVectorField(currentField, currentFieldName, nextFieldIndex, directory);
        return;
    }
    // A function as the last argument selects the FieldFileLoader overload below, not this one
    // again.
    changeVectorField(currentField, currentFieldName, nextFieldIndex, fieldFiles, readProgramField);
}

void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::vector<std::string>& fieldFiles,
                       const FieldFileLoader& load) {
    if (fieldFiles.empty()) {
        // `load` plays no part here: the catalogue is read by readProgramField from the default
        // directory.
        changeVectorField(currentField, currentFieldName, nextFieldIndex);
        return;
    }
    // The index must already be below the number of files; loadEntry keeps it so afterwards.
    const std::string& path = fieldFiles[static_cast<size_t>(nextFieldIndex)];
    const size_t slash = path.find_last_of('/');
    // "runs/a.vtk" is named "a.vtk"; a path without '/' is its own name.
    loadEntry(currentField, currentFieldName, nextFieldIndex,
              static_cast<int32_t>(fieldFiles.size()),
              slash == std::string::npos ? path : path.substr(slash + 1), path, load);
}

int32_t firstFieldIndex(const std::vector<std::string>& fieldFiles, int32_t catalogueStart) {
    // A catalogue start such as 3 would lie past the end of a list of two files, while 0 fits any
    // list that is not empty.
    return fieldFiles.empty() ? catalogueStart : 0;
}

const char* fieldNameSuffix(const std::vector<std::string>& fieldFiles) {
    return fieldFiles.empty() ? ".gslib" : "";
}
