/*
 * Checks the project file from text to disk: the exact bytes written, the way back through
 * Project::from_dict, and how saving and loading behave on a real file system. Tests that touch
 * the disk run in a temporary folder of their own, and most end by looking for temporary files
 * left behind. Saves are expected to be all or nothing: the target holds the old content or the
 * whole new content, even with several processes writing or a write that fails part way. Loading
 * must refuse unsuitable files with a message that says why, and a small table covers the file
 * extensions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/common/errors.h"
#include "core/common/version.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes in place with a plain stream, to set up files without using the writer under test. The
// stream closes on return, so the content is there for the next step.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string expected_small_project() {
    std::string text = read_file(fs::path(CORVALE_TEST_DATA_DIR) / "small_project.crvl");
    // The data file holds a nine-character marker where the running version belongs, so the
    // expected text follows get_version(). If the marker is absent, find gives npos and replace
    // throws, which fails the test.
    const auto at = text.find("@VERSION@");
    text.replace(at, 9, get_version());
    return text;
}

// The project of data/small_project.crvl, built in code.
Project small_project() {
    ProjectInit init;
    init.title = "Café pump line";
    init.notes = "line 1\nline 2 \"quoted\"";
    init.loops = {Loop{"loop_00000000a1", "Loop 1", "Water", 1.5}};
    // The values are picked for their written form: a small negative exponent, an integer 500
    // among doubles, and text beyond ASCII.
    Component pump{"cmp_00000000b1", "Pump", "Feed Pump", 120.0, -4.5e-05,
                   Value{{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.82}, {"legacy_count", 500}, {"note", "Δp"}},
                   "loop_00000000a1", 90.0};
    Component drain{"cmp_00000000b2", "Sink", "Drain", 1e16, 0.0, Value::object(), "loop_00000000a1", 0.0};
    init.components = {pump, drain};
    // NaN and infinity are included because the file form has to carry them, although standard
    // JSON has no such numbers.
    Connection s{"st_00000000c1", "cmp_00000000b1", 0, "cmp_00000000b2", 0, "State 1",
                 Value{{"P_kPa", 100.0},
                       {"T_C", std::numeric_limits<double>::quiet_NaN()},
                       {"x", std::numeric_limits<double>::infinity()}}};
    init.connections = {s};
    // Mixes an emoji, a boolean, null and an empty list, so that nested values and empty
    // containers are written as well.
    init.metadata = Value{{"version", "0.6.10"}, {"tags", Value::array({"😀", true, nullptr})}, {"empty", Value::array()}};
    return Project(std::move(init));
}

// Returns the text instead of asserting, which also lets a forked child use it and report through
// its exit code.
template <typename F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The generated id keeps tests that run at the same time out of each other's folders.
        dir = fs::temp_directory_path() / ("corvale_model_test_" + new_id("t"));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // A test may stop while its folder is read-only, and nothing could be deleted from it
        // then, so the owner's rights come back first. The error_code forms keep the cleanup from
        // throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Lists entries whose names start with the writer's temporary prefix. It looks at one folder
    // only, so a test that writes into a subfolder has to ask for that one too.
    std::vector<std::string> leftovers(const fs::path& where) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(where))
            if (e.path().filename().string().rfind(".corvale_save_", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    fs::path dir;
};

TEST(ProjectText, MatchesTheHandWrittenFileByteForByte) {
    EXPECT_EQ(project_text(small_project()), expected_small_project());
}

TEST(ProjectText, ReadingTheHandWrittenFileGivesTheSameProject) {
    const Project read = Project::from_dict(parse_json(expected_small_project()));
    const Project built = small_project();
    EXPECT_EQ(read.title, "Café pump line");
    EXPECT_EQ(read.loops, built.loops);
    EXPECT_EQ(read.components, built.components);
    EXPECT_TRUE(read.components[0].properties.at("legacy_count").is_number_integer()) << "integers stay integers";
    // NaN is unequal to itself, so comparing the connections as a whole would fail even on a
    // perfect read. The values are checked one by one, and the text comparison at the end covers
    // the rest.
    EXPECT_TRUE(std::isnan(read.connections[0].constraints.at("T_C").get<double>()));
    EXPECT_EQ(read.connections[0].constraints.at("x").get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(read.metadata.at("tags")[0], "😀");
    EXPECT_EQ(project_text(read), expected_small_project());
}

TEST(ProjectText, EveryExampleSurvivesTheFileFormUnchanged) {
    std::vector<std::pair<std::string, std::function<Project()>>> builders;
    for (const auto& e : examples::EXAMPLES) builders.emplace_back(e.example_id, e.build);
    for (const auto& s : examples::samples()) builders.emplace_back(s.sample_id, s.build);
    // Guards against a list that turns up short or empty, in which case the loop below would pass
    // while checking little or nothing. Adding an example means raising this number.
    ASSERT_EQ(builders.size(), 18u);
    for (const auto& [id, build] : builders) {
        SCOPED_TRACE(id);
        const Project original = build();
        const std::string text = project_text(original);
        const Project back = Project::from_dict(parse_json(text));
        EXPECT_EQ(back.title, original.title);
        EXPECT_EQ(back.notes, original.notes);
        EXPECT_EQ(back.loops, original.loops);
        EXPECT_EQ(back.active_loop_id, original.active_loop_id);
        EXPECT_EQ(back.components, original.components);
        EXPECT_EQ(back.connections, original.connections);
        EXPECT_EQ(back.metadata, original.metadata);
        // Writing the loaded project again must give the same text, which also catches differences
        // in order or number form that the field comparisons could miss.
        EXPECT_EQ(project_text(back), text);
    }
}

TEST_F(TempDir, SaveAndLoadThroughFilesWithAnyExtension) {
    const Project original = examples::build_c2_two_loop_project();
    // The extension plays no part in saving or loading: an unknown one, mixed case or none at all
    // gives the same content.
    for (const char* name : {"plant.crvl", "plant.bmoor", "plant.BMOOR.JSON", "no_extension"}) {
        const fs::path path = dir / name;
        original.save(path);
        const Project back = Project::load(path);
        EXPECT_EQ(project_text(back), project_text(original)) << name;
    }
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, SaveKeepsTheModeOfAnExistingFileAndFollowsTheUmaskForNewOnes) {
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const fs::path fresh = dir / "new.crvl";
    examples::build_t1_ideal_rankine().save(fresh);
    // A new file gets the usual creation mode, for example 0666 & ~022 = 0644, and not the tighter
    // mode that temporary files often have.
    EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions() & fs::perms::all), 0666 & ~mask);

    const fs::path shared = dir / "shared.crvl";
    examples::build_t1_ideal_rankine().save(shared);
    fs::permissions(shared, static_cast<fs::perms>(0640));
    examples::build_t2_real_rankine().save(shared);
    EXPECT_EQ(static_cast<int>(fs::status(shared).permissions() & fs::perms::all), 0640);
    // 0664 has the group write bit that a common umask of 022 would clear, so this passes only if
    // the old file's mode is carried over to the replacement as it is.
    fs::permissions(shared, static_cast<fs::perms>(0664));
    examples::build_t3_reheat_rankine().save(shared);
    EXPECT_EQ(static_cast<int>(fs::status(shared).permissions() & fs::perms::all), 0664);
}

TEST_F(TempDir, SaveCreatesMissingFoldersAndReplacesTheOldFile) {
    // Neither a nor a/b exists yet, so save has to create both levels.
    const fs::path path = dir / "a" / "b" / "plant.crvl";
    examples::build_t1_ideal_rankine().save(path);
    ASSERT_TRUE(fs::exists(path));
    examples::build_t2_real_rankine().save(path);
    EXPECT_EQ(Project::load(path).title, "Superheated Rankine with Losses (verified T2)");
    EXPECT_TRUE(leftovers(path.parent_path()).empty());
}

TEST_F(TempDir, FailedSavesLeaveTheOldContentAndNoTemporaryFile) {
    // The target is a folder: the final rename fails after the temporary file was written.
    const fs::path folder = dir / "taken.crvl";
    fs::create_directories(folder);
    // A file inside shows whether the folder was emptied or swapped for something else.
    write_file(folder / "inside.txt", "keep");
    EXPECT_THROW(examples::build_t1_ideal_rankine().save(folder), FileError);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_file(folder / "inside.txt"), "keep");
    EXPECT_TRUE(leftovers(dir).empty());

    // A text that cannot be written: nothing is touched.
    const fs::path path = dir / "plant.crvl";
    examples::build_t1_ideal_rankine().save(path);
    const std::string before = read_file(path);
    Project bad = examples::build_t2_real_rankine();
    // \xff is never valid in UTF-8, so the text cannot be produced and the good file from the line
    // above must remain as it was.
    bad.title = std::string("bad \xff byte");
    EXPECT_THROW(bad.save(path), InvalidValueError);
    EXPECT_EQ(read_file(path), before);

    // A parent that is a file: the folder cannot be created.
    write_file(dir / "file", "x");
    // "file" is a regular file, so no folder can be made in its place and the save has to fail
    // without changing it.
    EXPECT_THROW(examples::build_t1_ideal_rankine().save(dir / "file" / "p.crvl"), FileError);
    EXPECT_EQ(read_file(dir / "file"), "x");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, SpecialTargetsAreRefusedAndLeftAlone) {
    // Each target exists and is not a regular file; the write must not
    // touch it, and the message names the target and what it is.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    fs::create_symlink("/dev/null", dir / "link-to-device");  // only looked at, never opened
    // `stays` is compared with fs::status, which follows links, so for the two links it is the
    // type of what they point at.
    struct Case {
        const char* name;
        fs::file_type stays;
        const char* message_part;
    };
    for (const Case& c : {Case{"pipe", fs::file_type::fifo, "is a named pipe (FIFO)"},
                          Case{"folder", fs::file_type::directory, "is a folder"},
                          Case{"link-to-pipe", fs::file_type::fifo, "which is a named pipe"},
                          Case{"link-to-device", fs::file_type::character, "which is a character device"}}) {
        const fs::path target = dir / c.name;
        // Opening a FIFO for writing waits until somebody reads from it, so the refusal has to
        // come before the target is opened, or this test would hang.
        const std::string message = message_of([&] { write_file_atomically(target, "new"); });
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(target.string()), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(fs::status(target).type(), c.stays) << c.name;
        // The check is also available on its own, so a caller can learn of a bad target without
        // writing anything.
        EXPECT_THROW(resolve_write_target(target), FileError) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-pipe"));
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, ASymbolicLinkIsFollowedAndStays) {
    fs::create_directories(dir / "real");
    write_file(dir / "real" / "plant.crvl", "old");
    // A relative link counts from the folder that holds the link, not from the working directory,
    // and the writer has to resolve it that way.
    fs::create_symlink("real/plant.crvl", dir / "link.crvl");       // relative
    fs::create_symlink(dir / "link.crvl", dir / "chain.crvl");       // link to a link
    fs::create_symlink("real/new.crvl", dir / "dangling.crvl");      // target does not exist yet
    // Goes from chain.crvl through link.crvl to real/plant.crvl. A rename onto the name as given
    // would replace the link itself with a file, which the next checks rule out.
    write_file_atomically(dir / "chain.crvl", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "chain.crvl"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.crvl"));
    EXPECT_EQ(read_file(dir / "real" / "plant.crvl"), "new");
    write_file_atomically(dir / "dangling.crvl", "created");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.crvl"));
    EXPECT_EQ(read_file(dir / "real" / "new.crvl"), "created");
    EXPECT_TRUE(leftovers(dir).empty());
    EXPECT_TRUE(leftovers(dir / "real").empty()) << "the temporary file lives beside the real target";
}

TEST_F(TempDir, LeftoversOfInterruptedWritesToTheSameTargetAreRemoved) {
    const fs::path target = dir / "plant.crvl";
    // A temporary name contains the target's file name, which is how a write can tell its own
    // leftovers from those of another target in the same folder.
    write_file(dir / ".corvale_save_plant.crvl.abc123_x.tmp", "half");      // an earlier killed write
    write_file(dir / ".corvale_save_other.crvl.abc123_x.tmp", "half");      // another target's
    write_file(dir / ".corvale_save_plant.crvl.TOO-LONG-NAME.tmp", "mine");  // not the writer's pattern
    write_file(dir / "plant.crvl.bak", "keep");
    write_file_atomically(target, "new");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::exists(dir / ".corvale_save_plant.crvl.abc123_x.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".corvale_save_other.crvl.abc123_x.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".corvale_save_plant.crvl.TOO-LONG-NAME.tmp"));
    EXPECT_TRUE(fs::exists(dir / "plant.crvl.bak"));
}

// Writers in separate processes replace one target at the same time, each
// many times; every write must succeed, and the target ends whole. The
// children start together on a pipe's close and report failures by exit code.
TEST_F(TempDir, ProcessesWritingOneTargetAtOnceAllSucceed) {
    const fs::path target = dir / "two.crvl";
    constexpr int kRounds = 300;
    for (const int writers : {2, 8}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        // A read on the gate reaches end of file only when every copy of the write end is closed.
        // Each child inherits one, so it must close its own before reading, or all of them would
        // wait forever.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int w = 0; w < writers; ++w) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char byte;
                if (::read(gate[0], &byte, 1) != 0) ::_exit(100);  // returns 0 when the parent closes its end
                // Each writer repeats its own letter, 'a' for writer 0 and 'b' for writer 1, so a
                // mixture of two writes can be seen in the result.
                const std::string text(4096, static_cast<char>('a' + w));
                // Sent back as the exit code, which keeps only eight bits: 256 failures would read
                // as 0, so the count is capped at 100. Leaving through _exit keeps the child from
                // running the test's cleanup on the shared folder.
                int failures = 0;
                for (int round = 0; round < kRounds; ++round) {
                    try {
                        write_file_atomically(target, text);
                    } catch (const FileError& e) {
                        if (failures++ == 0) std::fprintf(stderr, "writer %d: %s\n", w, e.what());
                    }
                }
                ::_exit(std::min(failures, 100));
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int failed = 0;
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A child killed by a signal has no exit code to add up, so that case must fail here.
            ASSERT_TRUE(WIFEXITED(status));
            failed += WEXITSTATUS(status);
        }
        EXPECT_EQ(failed, 0) << "writes that failed";
        const std::string last = read_file(target);
        // The size is asserted first because the next line reads last[0].
        ASSERT_EQ(last.size(), 4096u);
        EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos) << "one writer's whole text";
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

TEST_F(TempDir, AFullDiskIsReportedWithTheTargetsName) {
    // A file size limit makes write() fail part way, as a full disk does; the
    // child process carries the limit so the test runner keeps none.
    const fs::path target = dir / "plant.crvl";
    write_file(target, "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // By default this signal would end the child at the size limit. Ignored, it lets write()
        // return an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The text is 1 MiB, so the first 4096 bytes fit and the failure comes with a temporary
        // file already partly written.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = message_of([&] { write_file_atomically(target, std::string(1 << 20, 'x')); });
        const bool names_target = message.find("'" + target.string() + "'") != std::string::npos;
        // The temporary name would mean nothing to a user, so the message must not contain it.
        const bool names_temp = message.find(".corvale_save_") != std::string::npos;
        ::_exit(names_target && !names_temp ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the message names the target only";
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, AVeryLongTargetNameStillSaves) {
    // 250 + 5 = 255 bytes, the longest single name common Linux file systems accept. Putting the
    // whole of it into a temporary name with a prefix and suffix would be too long, so the writer
    // has to cope with that.
    const fs::path target = dir / (std::string(250, 'p') + ".crvl");
    write_file_atomically(target, "new");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, SaveIntoAReadOnlyFolderFailsCleanly) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const fs::path path = dir / "plant.crvl";
    examples::build_t1_ideal_rankine().save(path);
    const std::string before = read_file(path);
    // Without write permission no entry can be created or renamed in the folder, although the
    // existing file can still be read.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(examples::build_t2_real_rankine().save(path), FileError);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, LoadRefusesWhatIsNotAReadableProjectFile) {
    write_file(dir / "bom.crvl", "\xEF\xBB\xBF{}");
    write_file(dir / "broken.crvl", "{\n  \"title\": \"x\",\n}");
    write_file(dir / "list.crvl", "[1, 2]");
    // The lengths are given because these strings contain zero bytes, at which a plain C string
    // would end. The first has a byte-order mark; the second has none and must be recognised all
    // the same.
    write_file(dir / "utf16.crvl", std::string("\xFF\xFE{\0}\0", 6));
    write_file(dir / "utf16be.crvl", std::string("\0{\0}", 4));
    fs::create_directories(dir / "folder.crvl");
    // Each link points to the other, so following them never reaches a file. A link may be created
    // before its target exists.
    fs::create_symlink("loop-b.crvl", dir / "loop-a.crvl");
    fs::create_symlink("loop-a.crvl", dir / "loop-b.crvl");
    struct Case {
        const char* name;
        const char* message_part;
    };
    for (const Case& c : {Case{"bom.crvl", "byte-order mark"}, Case{"broken.crvl", "line 3, column 1"},
                          Case{"list.crvl", "must hold a JSON object"}, Case{"folder.crvl", "is a folder"},
                          Case{"missing.crvl", "does not exist"}, Case{"utf16.crvl", "is UTF-16 text"},
                          Case{"utf16be.crvl", "is UTF-16 text"}, Case{"loop-a.crvl", "lead round in a loop"}}) {
        const std::string message = message_of([&] { Project::load(dir / c.name); });
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
    }
    // The type separates the causes: FileError for a path that cannot be read as a file,
    // InvalidValueError for content that was read but is not valid.
    EXPECT_THROW(Project::load(dir / "folder.crvl"), FileError);
    EXPECT_THROW(Project::load(dir / "broken.crvl"), InvalidValueError);
}

TEST_F(TempDir, LoadRefusesOversizedFiles) {
    const fs::path path = dir / "huge.crvl";
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 20, ' ');
        // With <= there is one chunk more than the limit divided by the chunk size, so the file is
        // over the limit even when that division is exact: a limit of 3 chunks would give 4.
        for (std::size_t i = 0; i <= MAX_PROJECT_FILE_BYTES / chunk.size(); ++i) out << chunk;
    }
    EXPECT_NE(message_of([&] { Project::load(path); }).find("larger than"), std::string::npos);
}

struct ExtensionCase {
    const char* in;
    const char* out;
};

class EnsureExtension : public ::testing::TestWithParam<ExtensionCase> {};

// The result is compared as text, so a path that already has a project extension must come back
// unchanged, including its upper-case letters.
TEST_P(EnsureExtension, AppendsOnlyWhenNoProjectExtension) {
    EXPECT_EQ(ensure_project_extension(GetParam().in).string(), GetParam().out);
}

// An unknown extension is kept and .crvl added after it, so plant.txt becomes plant.txt.crvl. Only
// the last part of the path counts: the extension of the folder dir.crvl does not spare the file
// plant from getting its own.
INSTANTIATE_TEST_SUITE_P(Paths, EnsureExtension,
                         ::testing::Values(ExtensionCase{"plant", "plant.crvl"}, ExtensionCase{"plant.CRVL", "plant.CRVL"},
                                           ExtensionCase{"plant.bmoor", "plant.bmoor"},
                                           ExtensionCase{"plant.BMOOR.JSON", "plant.BMOOR.JSON"},
                                           ExtensionCase{"plant.json", "plant.json"},
                                           ExtensionCase{"plant.txt", "plant.txt.crvl"},
                                           ExtensionCase{"dir.crvl/plant", "dir.crvl/plant.crvl"}));

}  // namespace
}  // namespace corvale
