#include "CofferlaneApplication.h"
#include "StartSequence.h"

int main(int argc, char** argv) {
    cofferlane::CofferlaneApplication app(argc, argv);
    return cofferlane::RunStartSequence(app);
}
