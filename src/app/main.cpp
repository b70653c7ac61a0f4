#include <iostream>

#include "platform/version.h"

int main() {
    std::cout << "Kestrova " << kestrova::kVersionText << "\n";
    return 0;
}
