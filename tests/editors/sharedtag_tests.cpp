// Shared detail texture objects through a real game folder and the Codex.
#include <gtest/gtest.h>

#include <filesystem>

#include "editors/detailtexture.h"
#include "tagstore/codex.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// The fixture lays out a game folder whose local/detail textures folder holds one valid tag
// ("stone", code "ston") and one with a truncated payload ("broken", code "brok"), then loads that
// folder into the Codex. TearDown unloads everything, so no cached object or attachment survives
// into the next test.
class SharedDetailTextures : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(game / "local" / "detail textures");
        // 4 x 2 RGB pixels take 24 bytes; the width 4 and the extra value 7 are what the first
        // test reads back.
        writeTexture("stone", makeTagCode("ston"), RgbImage{4, 2, std::vector<uint8_t>(24, 90)}, 7);
        std::vector<uint8_t> corrupt = validPayload(RgbImage{2, 2, std::vector<uint8_t>(12, 1)}, 0);
        corrupt.pop_back(); // the compressed image is cut short
        writeTag("broken", makeTagCode("brok"), corrupt);
        // The reload has to follow both writes, or codexFindTag would not see the two tags.
        codexReloadFolder(folder.path());
    }
    void TearDown() override { codexUnloadAll(); }
    // A static helper returning a value cannot use ASSERT, so a failed encode is only reported and
    // whatever the payload holds is returned.
    static std::vector<uint8_t> validPayload(const RgbImage& image, uint32_t extra) {
        std::vector<uint8_t> payload;
        std::string error;
        EXPECT_TRUE(writeDetailTexturePayload(DetailTextureData{image, extra}, payload, error));
        return payload;
    }
    void writeTag(const char* name, SubgroupId id, const std::vector<uint8_t>& payload) {
        TagHeader header;
        // sanitizeTagName stores the name in the header, which is what header.nameString() is
        // later expected to give back ("stone").
        sanitizeTagName(name, header);
        prepareTagFileHeader(header, kGroupDetailTexture, id);
        std::string error;
        // The file is named after the tag name as given; an ASSERT failure here ends only this
        // helper, so SetUp goes on.
        ASSERT_TRUE(writeTagFileBytes((game / "local" / "detail textures" / name).string(), header,
                                      payload, error))
            << error;
    }
    void writeTexture(const char* name, SubgroupId id, const RgbImage& image, uint32_t extra) {
        writeTag(name, id, validPayload(image, extra));
    }
    test::TempGameFolder folder{"shared"};
    // game is initialised from folder, which works because folder is declared first and members
    // are built in declaration order.
    fs::path game = folder.path();
};

TEST_F(SharedDetailTextures, OneObjectPerTagWithCountedReferences) {
    TagEntry* entry = codexFindTag(kGroupDetailTexture, makeTagCode("ston"));
    ASSERT_NE(entry, nullptr);
    SharedTagCache& cache = detailTextureCache();
    DetailTexture* first = getDetailTexture(entry);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data.image.width, 4u);
    EXPECT_EQ(first->data.extra, 7u);
    EXPECT_EQ(first->header.nameString(), "stone");
    DetailTexture* second = getDetailTexture(entry);
    // Asking twice for the same entry yields the same object, and each call adds one reference.
    EXPECT_EQ(second, first);
    EXPECT_EQ(cache.references(first), 2);
    EXPECT_EQ(codexFindAttachment(entry, AttachmentKind::SharedResource), first);
    cache.release(second);
    // While one reference remains, the object stays attached to its Codex entry; the last release
    // empties the cache and removes the attachment.
    EXPECT_EQ(codexFindAttachment(entry, AttachmentKind::SharedResource), first);
    cache.release(first);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(codexFindAttachment(codexFindTag(kGroupDetailTexture, makeTagCode("ston")),
                                  AttachmentKind::SharedResource),
              nullptr);
}

TEST_F(SharedDetailTextures, AFailedLoadKeepsNothing) {
    TagEntry* entry = codexFindTag(kGroupDetailTexture, makeTagCode("brok"));
    ASSERT_NE(entry, nullptr);
    // The broken tag is listed by the Codex, yet loading it gives null and leaves neither a cache
    // entry nor an attachment behind.
    EXPECT_EQ(getDetailTexture(entry), nullptr);
    EXPECT_EQ(detailTextureCache().size(), 0u);
    EXPECT_EQ(codexFindAttachment(entry, AttachmentKind::SharedResource), nullptr);
}

// Counts "decoded content changed" notifications.
struct ContentChanges : CodexListener {
    int count = 0;
    void codexChanged(CodexChange change, TagEntry*) override {
        // The comparison adds 1 for a content change and 0 for any other kind of change.
        count += change == CodexChange::ContentChanged;
    }
};

TEST_F(SharedDetailTextures, CreateStoreAndDiscardThroughTheCodex) {
    SharedTagCache& cache = detailTextureCache();
    // create makes a new tag object holding the default image and extra 0; store writes it under
    // the name given here.
    auto* created = static_cast<DetailTexture*>(cache.create(kGroupDetailTexture, "new texture"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->data.image, makeDefaultDetailTexture());
    EXPECT_EQ(created->data.extra, 0u);
    ASSERT_TRUE(created->store());
    EXPECT_TRUE(fs::exists(game / "local" / "detail textures" / "new texture"));
    // The header size is expected to be the file's length less 64 bytes.
    EXPECT_EQ(created->header.size,
              int32_t(fs::file_size(game / "local" / "detail textures" / "new texture")) - 64);

    // Another window takes the same object; an import replaces the image for both and
    // tells the listeners.
    DetailTexture* other = getDetailTexture(created->entry);
    EXPECT_EQ(other, created);
    ContentChanges contentChanges;
    codexAddListener(&contentChanges);
    // Since other is the same object, this shows setImage clearing uploaded, as well as notifying
    // the listeners exactly once.
    created->uploaded = true;
    created->setImage(RgbImage{2, 2, std::vector<uint8_t>(12, 200)});
    codexDropListener(&contentChanges);
    EXPECT_EQ(contentChanges.count, 1);
    EXPECT_FALSE(other->uploaded);
    // Discarding while another holds it reloads the saved checkerboard.
    ASSERT_TRUE(created->reload());
    EXPECT_EQ(other->data.image, makeDefaultDetailTexture());

    // A failed save keeps the file as it was.
    created->data.image = RgbImage{100, 100, std::vector<uint8_t>(30000, 1)};
    // A 100 x 100 image has sides that are not powers of two, so store refuses it and leaves the
    // saved file alone, which the reload below shows.
    EXPECT_FALSE(created->store());
    EXPECT_NE(created->error().find("powers of two"), std::string::npos) << created->error();
    ASSERT_TRUE(created->reload());
    EXPECT_EQ(created->data.image, makeDefaultDetailTexture());
    // Two releases balance the one reference from create and the one from getDetailTexture.
    cache.release(other);
    cache.release(created);
    EXPECT_EQ(cache.size(), 0u);
}

} // namespace
} // namespace kel
