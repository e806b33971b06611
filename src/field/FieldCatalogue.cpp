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
