// The GLSL program wrapper in the real context: building from text and from files, the
// exact console reports of compile and link failures, which stages exist and are attached
// afterwards, releasing, destruction, the source-file reader, and the entry points that
// the loader may have left unloaded.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "render/ShaderProgram.h"

namespace {

// With no version directive, GLSL falls back to its oldest dialect, where ftransform() and
// gl_FragColor are built in. A directive for a core profile would make both of these stages fail
// to compile.
const char* const goodVertex = "void main() { gl_Position = ftransform(); }\n";
const char* const goodFragment = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
// Broken at the syntax level, so the failure shows up when the stage is compiled and the link step
// is not what reports it.
const char* const brokenStage = "void main() { this is not GLSL }\n";
// Compiles, but a vertex stage without main cannot be linked.
const char* const vertexWithoutMain = "float unused() { return 1.0; }\n";

// The false argument marks both strings as GLSL text instead of paths, and the null between them
// leaves out the geometry stage. The result sits on the heap so that a test can destroy it at a
// chosen moment with reset().
std::unique_ptr<ShaderProgram> fromText(const char* vertex, const char* fragment) {
    return std::make_unique<ShaderProgram>(vertex, nullptr, fragment, false, GL_POINTS,
                                           GL_TRIANGLE_STRIP, 12);
}

// The reported length counts the terminating null and is 0 when there is no log. The extra zeroed
// byte keeps the buffer non-empty, so data() is then still a valid empty string.
std::string shaderLog(unsigned int shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    return log.data();
}

std::string programLog(unsigned int program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    return log.data();
}

// Reads back the text that GL holds for the shader, which shows what the wrapper really handed
// over, not what the test believes it passed.
std::string shaderSource(unsigned int shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    glGetShaderSource(shader, length + 1, nullptr, text.data());
    return text.data();
}

// Three slots are enough for one vertex, one geometry and one fragment stage. GL does not promise
// an order, so compare contents only when a single handle is expected and otherwise compare the
// size.
std::vector<GLuint> attachedShaders(unsigned int program) {
    GLuint shaders[3] = {0, 0, 0};
    GLsizei count = 0;
    glGetAttachedShaders(program, 3, &count, shaders);
    return std::vector<GLuint>(shaders, shaders + count);
}

// A program that was never linked also reports GL_FALSE, so this covers both a failed link and a
// build that stopped before linking.
bool linked(unsigned int program) {
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

// Writes `content` byte for byte (no newline translation) and returns the path.
std::string writeFile(const std::string& name, const std::string& content) {
    // The name is fixed, so a second call with the same name truncates and replaces the earlier
    // file. The stream closes when the function returns, which puts the content on disk before the
    // caller opens the path.
    const std::string path = testing::TempDir() + "flowmote_render_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

// Destroying a program whose failed stage was never attached still detaches that stage,
// which GL refuses with an error flag and no other effect; each test starts clean.
class ShaderProgramTest : public testing::Test {
protected:
    // The result is dropped on purpose, as the call is made to clear pending error flags. TearDown
    // runs after the test body has returned and its local programs are destroyed, so flags raised
    // by their destructors do not reach the next test.
    void SetUp() override { noGlError(); }
    void TearDown() override { noGlError(); }
};

}  // namespace

TEST_F(ShaderProgramTest, GoodPairFromTextOrFilesLinksSilently) {
    const std::string vertexPath = writeFile("good.vert", goodVertex);
    const std::string fragmentPath = writeFile("good.frag", goodFragment);
    for (bool sourcesAreFiles : {false, true}) {
        SCOPED_TRACE(sourcesAreFiles ? "from files" : "from text");
        // Reports are printed during construction, so capturing has to start before the
        // constructor. Each capture must be ended by GetCapturedStdout before the next begins,
        // because googletest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        // The loader is initialised by start-up, so no capability report either.
        ShaderProgram program(sourcesAreFiles ? vertexPath.c_str() : goodVertex, nullptr,
                              sourcesAreFiles ? fragmentPath.c_str() : goodFragment,
                              sourcesAreFiles, GL_POINTS, GL_TRIANGLE_STRIP, 12);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(program.ready);
        EXPECT_NE(program.programObject, 0u);
        EXPECT_NE(program.vertexShader, 0u);
        EXPECT_EQ(program.geometryShader, 0u);
        EXPECT_NE(program.fragmentShader, 0u);
        EXPECT_TRUE(linked(program.programObject));
        EXPECT_EQ(attachedShaders(program.programObject).size(), 2u);
    }
    // Both programs have gone out of scope by now, so this also covers the destruction of a fully
    // built program.
    EXPECT_TRUE(noGlError());
}

TEST_F(ShaderProgramTest, VertexCompileFailureStopsBeforeTheFragmentStage) {
    testing::internal::CaptureStdout();
    auto program = fromText(brokenStage, goodFragment);
    const std::string console = testing::internal::GetCapturedStdout();

    // A fatal assertion, because the log queries below need a real shader handle.
    ASSERT_NE(program->vertexShader, 0u);  // the failed object stays until released
    const std::string log = shaderLog(program->vertexShader);
    EXPECT_FALSE(log.empty());
    // The wording of the log differs between drivers, so the expected text is put together from
    // the log GL still holds: headline, blank line, log, line feed.
    EXPECT_EQ(console, "Vertex Shader error - cannot compile.\n\n" + log + "\n");
    EXPECT_FALSE(program->ready);
    EXPECT_EQ(program->fragmentShader, 0u);
    EXPECT_TRUE(attachedShaders(program->programObject).empty());
    EXPECT_FALSE(linked(program->programObject));
    // Must be checked while the program still exists, since destroying it detaches the unattached
    // stage and raises an error flag.
    EXPECT_TRUE(noGlError());
}

TEST_F(ShaderProgramTest, FragmentFailureKeepsTheVertexAttachedAndDestructionDeletesAll) {
    testing::internal::CaptureStdout();
    auto program = fromText(goodVertex, brokenStage);
    const std::string console = testing::internal::GetCapturedStdout();

    ASSERT_NE(program->fragmentShader, 0u);
    EXPECT_EQ(console, "Fragment Shader error - cannot compile.\n\n" +
                           shaderLog(program->fragmentShader) + "\n");
    EXPECT_FALSE(program->ready);
    EXPECT_EQ(attachedShaders(program->programObject), std::vector<GLuint>{program->vertexShader});
    EXPECT_FALSE(linked(program->programObject));

    EXPECT_TRUE(noGlError());

    // The handles are copied first because reset() destroys the object that holds them.
    const GLuint vertex = program->vertexShader;
    const GLuint fragment = program->fragmentShader;
    const GLuint object = program->programObject;
    program.reset();
    // GL keeps a deleted shader alive while it is attached to a program, so a false answer here
    // means that no attachment is left holding it.
    EXPECT_FALSE(glIsShader(vertex));
    EXPECT_FALSE(glIsShader(fragment));
    EXPECT_FALSE(glIsProgram(object));
}

TEST_F(ShaderProgramTest, LinkFailurePrintsTheProgramLog) {
    testing::internal::CaptureStdout();
    auto program = fromText(vertexWithoutMain, goodFragment);
    const std::string console = testing::internal::GetCapturedStdout();

    // Both stages compile, so the report comes from the program's log and not from a shader's log.
    EXPECT_EQ(console,
              "Shader error - cannot link shader.\n\n" + programLog(program->programObject) + "\n");
    EXPECT_FALSE(program->ready);
    EXPECT_EQ(attachedShaders(program->programObject).size(), 2u);
    EXPECT_TRUE(noGlError());
}

TEST_F(ShaderProgramTest, MissingFileCompilesTheEmptyTextWithoutAMessageOfItsOwn) {
    const std::string fragmentPath = writeFile("missing_pair.frag", goodFragment);
    const std::string missing = testing::TempDir() + "flowmote_render_no_such_file.vert";
    testing::internal::CaptureStdout();
    ShaderProgram program(missing.c_str(), nullptr, fragmentPath.c_str(), true, GL_POINTS,
                          GL_TRIANGLE_STRIP, 12);
    const std::string console = testing::internal::GetCapturedStdout();

    ASSERT_NE(program.vertexShader, 0u);
    // An unreadable file yields empty text, and the build carries on with it instead of stopping.
    EXPECT_EQ(shaderSource(program.vertexShader), "");
    EXPECT_FALSE(program.ready);
    EXPECT_EQ(console.find("no_such_file"), std::string::npos) << console;
    // The driver's verdict on the empty text decides which report follows.
    GLint compiled = GL_FALSE;
    glGetShaderiv(program.vertexShader, GL_COMPILE_STATUS, &compiled);
    // If the driver accepts the empty text, the build goes on and fails at linking for want of a
    // vertex main. Only the start of the report is compared there: rfind with position 0 matches
    // nothing but a prefix.
    if (compiled) {
        EXPECT_EQ(console.rfind("Shader error - cannot link shader.\n\n", 0), 0u) << console;
    } else {
        EXPECT_EQ(console, "Vertex Shader error - cannot compile.\n\n" +
                               shaderLog(program.vertexShader) + "\n");
        EXPECT_EQ(program.fragmentShader, 0u);
    }
    EXPECT_TRUE(noGlError());
}

TEST_F(ShaderProgramTest, ReleasingTwiceIsHarmlessAndKeepsTheProgramObject) {
    auto program = fromText(goodVertex, goodFragment);
    ASSERT_TRUE(program->ready);
    const GLuint vertex = program->vertexShader;
    const GLuint fragment = program->fragmentShader;
    // The second round starts with all handles already 0 and must raise no GL error.
    for (int round = 0; round < 2; ++round) {
        program->releaseShaders();
        EXPECT_EQ(program->vertexShader, 0u);
        EXPECT_EQ(program->geometryShader, 0u);
        EXPECT_EQ(program->fragmentShader, 0u);
        EXPECT_FALSE(program->ready);
        EXPECT_TRUE(noGlError());
    }
    EXPECT_FALSE(glIsShader(vertex));
    EXPECT_FALSE(glIsShader(fragment));
    EXPECT_TRUE(attachedShaders(program->programObject).empty());
    EXPECT_TRUE(glIsProgram(program->programObject));
}

// The line feed goes before each line, not after it, and one carriage return at a line's end is
// dropped. "A\r\nB\r\n" splits into "A\r" and "B\r" and becomes "\nA\nB"; the final line feed
// opens no third line. A lone "\n" is one empty line and gives "\n", while an empty file has no
// lines and gives "".
TEST_F(ShaderProgramTest, ReadSourceFileStartsEachLineWithALineFeed) {
    struct Case {
        const char* name;
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"lf", "A\nB\n", "\nA\nB"},
        {"crlf", "A\r\nB\r\n", "\nA\nB"},
        {"no final line feed", "A\nB", "\nA\nB"},
        {"crlf, no final line feed", "A\r\nB", "\nA\nB"},
        {"empty line kept", "A\n\nB\n", "\nA\n\nB"},
        {"only a line feed", "\n", "\n"},
        {"empty", "", ""},
        {"carriage return inside a line", "A\rB\n", "\nA\rB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("read.txt", c.content);
        EXPECT_EQ(ShaderProgram::readSourceFile(path.c_str()), c.expected);
    }
    const std::string missing = testing::TempDir() + "flowmote_render_absent.txt";
    // A missing file gives the same result as an empty one, so a caller cannot tell them apart
    // from the return value.
    EXPECT_EQ(ShaderProgram::readSourceFile(missing.c_str()), "");
}

TEST_F(ShaderProgramTest, FileTextReachesTheDriverAsRead) {
    const std::string vertexPath =
        writeFile("crlf.vert", "void main()\r\n{\r\n    gl_Position = ftransform();\r\n}\r\n");
    const std::string fragmentPath = writeFile("crlf.frag", goodFragment);
    ShaderProgram program(vertexPath.c_str(), nullptr, fragmentPath.c_str(), true, GL_POINTS,
                          GL_TRIANGLE_STRIP, 12);
    EXPECT_TRUE(program.ready);
    EXPECT_EQ(shaderSource(program.vertexShader),
              "\nvoid main()\n{\n    gl_Position = ftransform();\n}");
}

TEST_F(ShaderProgramTest, CreatedBeforeTheLoaderRanItPrintsTheCapabilityReport) {
    // Pretend the loader has not run: the wrapper initialises it itself and reports.
    const PFNGLCREATEPROGRAMPROC loaded = __glewCreateProgram;
    // GLEW's gl names are macros over these pointers, so clearing one makes the function look
    // unloaded to the wrapper as well.
    __glewCreateProgram = nullptr;
    testing::internal::CaptureStdout();
    auto program = fromText(goodVertex, goodFragment);
    const std::string console = testing::internal::GetCapturedStdout();
    // Puts the saved pointer back only if construction did not load it again; later tests need it.
    if (__glewCreateProgram == nullptr) {
        __glewCreateProgram = loaded;
    }

    const std::string reports[] = {
        "GPU cannot run shaders.\n",
        "GPU compatible with GLSL - vertex, fragment, and geometry units.\n",
        "GPU compatible with GLSL - vertex and fragment units.\n"
        "GPU not compatible with GLSL - geometry unit.\n",
    };
    // The driver's abilities decide which report appears, so any of the three passes, but the
    // whole output must match. The last entry is two printed lines joined into one string.
    EXPECT_NE(std::find(std::begin(reports), std::end(reports), console), std::end(reports))
        << console;
    EXPECT_TRUE(program->ready);  // the report never decides; the loaded entry points do
}

TEST_F(ShaderProgramTest, EntryPointsTheLoaderLeftUnloadedAreNeverCalled) {
    auto program = fromText(goodVertex, goodFragment);
    ASSERT_TRUE(program->ready);
    const GLuint object = program->programObject;
    const GLuint vertex = program->vertexShader;
    const GLuint fragment = program->fragmentShader;

    // As after "Cannot initialize glew.": every call below would jump through null.
    const PFNGLDELETEPROGRAMPROC deleteProgram = __glewDeleteProgram;
    const PFNGLDETACHSHADERPROC detachShader = __glewDetachShader;
    const PFNGLDELETESHADERPROC deleteShader = __glewDeleteShader;
    const PFNGLUSEPROGRAMPROC useProgram = __glewUseProgram;
    const PFNGLGETUNIFORMLOCATIONPROC getUniformLocation = __glewGetUniformLocation;
    const PFNGLGETATTRIBLOCATIONPROC getAttribLocation = __glewGetAttribLocation;
    const PFNGLUNIFORM1FPROC uniform1f = __glewUniform1f;
    const PFNGLVERTEXATTRIB4FPROC vertexAttrib4f = __glewVertexAttrib4f;
    __glewDeleteProgram = nullptr;
    __glewDetachShader = nullptr;
    __glewDeleteShader = nullptr;
    __glewUseProgram = nullptr;
    __glewGetUniformLocation = nullptr;
    __glewGetAttribLocation = nullptr;
    __glewUniform1f = nullptr;
    __glewVertexAttrib4f = nullptr;

    program->bind();
    const int uniform = program->uniformLocation("anything");
    const int attribute = program->attributeLocation("anything");
    program->setUniform1f(uniform, 1.0f);
    program->setAttribute4f(attribute, 1.0f, 2.0f, 3.0f, 4.0f);
    program->unbind();
    program->releaseShaders();
    // Read before reset(), which destroys the object holding the handles.
    const bool handlesCleared = program->vertexShader == 0 && program->fragmentShader == 0;
    program.reset();

    // Restored before the expectations and the clean-up, which call GL through these same
    // pointers.
    __glewDeleteProgram = deleteProgram;
    __glewDetachShader = detachShader;
    __glewDeleteShader = deleteShader;
    __glewUseProgram = useProgram;
    __glewGetUniformLocation = getUniformLocation;
    __glewGetAttribLocation = getAttribLocation;
    __glewUniform1f = uniform1f;
    __glewVertexAttrib4f = vertexAttrib4f;

    // GL itself uses -1 for a name it cannot find, so callers handle a missing entry point like an
    // unknown name.
    EXPECT_EQ(uniform, -1);
    EXPECT_EQ(attribute, -1);
    EXPECT_TRUE(handlesCleared);
    // Nothing was released through the missing entry points; clean up with the real ones.
    EXPECT_TRUE(glIsProgram(object));
    // The shaders are still attached, so these calls merely mark them; they disappear once
    // deleting the program detaches them.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDeleteProgram(object);
    EXPECT_TRUE(noGlError());
}
