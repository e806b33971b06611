// PLACEHOLDER: replaced by the help module.
#include "app/Help.h"
#include <iostream>
std::string helpText() { return "\n Flowmote commands\n\n"; }
void printHelp() { std::cout << helpText() << std::flush; }
