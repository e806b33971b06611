// The field catalogue and the switch to its next entry.
#include "field/FieldCatalogue.h"

#include <vector>

#include "field/GslibReader.h"

void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::string& directory) {
    // Release first: a failed read must not leave the previous field in place.
    currentField.samples.reset();
    std::vector<std::string> variableNames;
    currentFieldName = fieldCatalogue[nextFieldIndex];
    const std::string path = directory + currentFieldName + ".gslib";
    currentField.samples = readGslibField(path, currentField, variableNames);
    nextFieldIndex += 1;
    if (nextFieldIndex > fieldCatalogueSize - 1) {
        nextFieldIndex = 0;
    }
}

void changeVectorField(VectorField& currentField, std::string& currentFieldName,
                       int32_t& nextFieldIndex, const std::vector<std::string>& fieldFiles,
                       const std::string& directory) {
    if (fieldFiles.empty()) {
        changeVectorField(currentField, currentFieldName, nextFieldIndex, directory);
        return;
    }
    currentField.samples.reset();
    std::vector<std::string> variableNames;
    const std::string& path = fieldFiles[static_cast<size_t>(nextFieldIndex)];
    const size_t slash = path.find_last_of('/');
    currentFieldName = slash == std::string::npos ? path : path.substr(slash + 1);
    currentField.samples = readGslibField(path, currentField, variableNames);
    nextFieldIndex += 1;
    if (nextFieldIndex > static_cast<int32_t>(fieldFiles.size()) - 1) {
        nextFieldIndex = 0;
    }
}

int32_t firstFieldIndex(const std::vector<std::string>& fieldFiles, int32_t catalogueStart) {
    return fieldFiles.empty() ? catalogueStart : 0;
}

const char* fieldNameSuffix(const std::vector<std::string>& fieldFiles) {
    return fieldFiles.empty() ? ".gslib" : "";
}
