// Dialog templates and the pictures stored beside them, as read from a program's resources:
// arbitrary bytes must be refused or read, never read past their end; a template that reads
// writes back to bytes that read the same.
#include "ui/image.h"
#include "ui/template.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string error;
    if (auto t = ui::read_dialog_template(data, size, error)) {
        auto bytes = ui::write_dialog_template(*t);
        auto again = ui::read_dialog_template(bytes.data(), bytes.size(), error);
        if (!again || !(*again == *t))
            std::abort();
    }
    bool png = false;
    (void)ui::decode_dib(data, size, error);
    (void)ui::decode_icon_image(data, size, png, error);
    if (auto group = ui::read_group_icon(data, size, error))
        (void)ui::best_icon(*group, 32, 32);
    return 0;
}
