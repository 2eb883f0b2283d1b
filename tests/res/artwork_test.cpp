// The drawn artwork has the shapes the program relies on: the language box's image list
// takes 18 x 12 pictures in 24-bit colour, the frame shows the panel picture at its real size
// in a 58 x 105 dialog-unit static (87 x 171 pixels), the frame and About box use the 16 and
// 32 pixel program icon.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::string read(const std::string& name) {
    std::ifstream in(std::string(DV_ART_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct Image {
    std::uint32_t width, height, bits;
    std::string dib;
};

// The images of an icon file, as their bitmap headers describe them (an icon image's header
// counts the colour and mask rows together).
std::vector<Image> icon_images(const std::string& ico) {
    std::vector<Image> images;
    if (ico.size() < 6 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1)
        return images;
    for (std::uint32_t i = 0; i < le(ico, 4, 2); ++i) {
        const std::size_t e = 6 + 16 * i;
        const std::uint32_t size = le(ico, e + 8, 4), at = le(ico, e + 12, 4);
        const std::string dib = ico.substr(at, size);
        EXPECT_EQ(dib.size(), size) << "image " << i << " lies outside the file";
        EXPECT_EQ(le(dib, 0, 4), 40u);
        const std::uint32_t w = le(dib, 4, 4), h = le(dib, 8, 4) / 2, bits = le(dib, 14, 2);
        const std::uint32_t rows = (w * bits + 31) / 32 * 4 * h, mask = (w + 31) / 32 * 4 * h;
        EXPECT_EQ(size, 40 + rows + mask) << "image " << i;
        EXPECT_EQ(le(ico, e, 1), w % 256);
        EXPECT_EQ(le(ico, e + 1, 1), h % 256);
        images.push_back({w, h, bits, dib});
    }
    return images;
}

TEST(Artwork, ProgramIcon) {
    const auto images = icon_images(read("installer.ico"));
    ASSERT_EQ(images.size(), 2u);
    std::set<std::uint32_t> sizes;
    for (const Image& i : images) {
        EXPECT_EQ(i.width, i.height);
        sizes.insert(i.width);
    }
    EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 32}));
}

TEST(Artwork, FlagsAreDistinctPicturesOfTheRightShape) {
    std::set<std::string> pictures;
    for (int number = 141; number <= 157; ++number) {
        SCOPED_TRACE(number);
        const auto images = icon_images(read("flag" + std::to_string(number) + ".ico"));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, 18u);
        EXPECT_EQ(images[0].height, 12u);
        EXPECT_EQ(images[0].bits, 24u);
        pictures.insert(images[0].dib);
    }
    EXPECT_EQ(pictures.size(), 17u);
}

TEST(Artwork, PanelPicture) {
    const std::string bmp = read("panel.bmp");
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le(bmp, 2, 4), bmp.size());
    EXPECT_EQ(le(bmp, 18, 4), 87u);
    EXPECT_EQ(le(bmp, 22, 4), 171u); // bottom-up
    EXPECT_EQ(le(bmp, 28, 2), 8u);   // 256 colours
    const std::uint32_t offset = le(bmp, 10, 4);
    EXPECT_EQ(offset, 14u + 40u + 256u * 4u);
    EXPECT_EQ(bmp.size(), offset + (87u + 3u) / 4u * 4u * 171u);
}

} // namespace
