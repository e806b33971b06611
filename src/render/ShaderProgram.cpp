// One GLSL program object built from up to three stages, with the compile and link
// reports printed on the console. Every GL entry point here comes from the extension
// loader and may be null when the loader could not initialise; such a call is skipped
// instead of jumping through a null pointer (the handles involved are then 0 anyway).
#include <GL/glew.h>

#include "render/ShaderProgram.h"

#include <fstream>
#include <vector>

#include "common/Console.h"

ShaderProgram::ShaderProgram(const char* vertexSource, const char* geometrySource,
                             const char* fragmentSource, bool sourcesAreFiles,
                             int geometryInputType, int geometryOutputType,
                             int geometryVerticesOut) {
    if (!checkGlslSupport()) {
        return;  // no program object; bind selects none, lookups give -1
    }
    programObject = glCreateProgram();
    build(vertexSource, geometrySource, fragmentSource, sourcesAreFiles, geometryInputType,
          geometryOutputType, geometryVerticesOut);
}

ShaderProgram::~ShaderProgram() {
    releaseShaders();
    if (programObject != 0 && glDeleteProgram != nullptr) {
        glDeleteProgram(programObject);
    }
}

bool ShaderProgram::checkGlslSupport() {
    if (glCreateProgram != nullptr) {
        return true;  // the loader has run already: no report
    }
    glewInit();  // its code is not examined; the entry point below decides
    if (!GLEW_ARB_vertex_shader || !GLEW_ARB_fragment_shader) {
        printLine("GPU cannot run shaders.");
    } else if (GLEW_EXT_geometry_shader4) {
        printLine("GPU compatible with GLSL - vertex, fragment, and geometry units.");
    } else {
        printLine("GPU compatible with GLSL - vertex and fragment units.");
        printLine("GPU not compatible with GLSL - geometry unit.");
    }
    if (glCreateProgram == nullptr) {
        printLine("Cannot initialize glew.");
        return false;
    }
    return true;
}

void ShaderProgram::build(const char* vertexSource, const char* geometrySource,
                          const char* fragmentSource, bool sourcesAreFiles, int geometryInputType,
                          int geometryOutputType, int geometryVerticesOut) {
    releaseShaders();
    if (glCreateShader == nullptr) {
        glewInit();
    }

    struct Stage {
        const char* source;
        GLenum type;
        unsigned int* handle;
        const char* failureMessage;
    };
    const Stage stages[3] = {
        {vertexSource, GL_VERTEX_SHADER, &vertexShader, "Vertex Shader error - cannot compile.\n"},
        {geometrySource, GL_GEOMETRY_SHADER_EXT, &geometryShader,
         "Geometry Shader error - cannot compile.\n"},
        {fragmentSource, GL_FRAGMENT_SHADER, &fragmentShader,
         "Fragment Shader error - cannot compile.\n"},
    };
    for (const Stage& stage : stages) {
        if (stage.source == nullptr) {
            continue;
        }
        if (glCreateShader == nullptr || glShaderSource == nullptr || glCompileShader == nullptr) {
            ready = false;  // nothing to compile with; checkGlslSupport has said why
            return;
        }
        const std::string text = sourcesAreFiles ? readSourceFile(stage.source) : stage.source;
        *stage.handle = glCreateShader(stage.type);
        const char* textPointer = text.c_str();
        glShaderSource(*stage.handle, 1, &textPointer, nullptr);
        glCompileShader(*stage.handle);
        if (!checkCompileStatus(*stage.handle, stage.failureMessage)) {
            // The failed object stays in its member, unattached, until the next release.
            ready = false;
            return;
        }
        if (glAttachShader != nullptr) {
            glAttachShader(programObject, *stage.handle);
        }
        if (stage.type == GL_GEOMETRY_SHADER_EXT && glProgramParameteriEXT != nullptr) {
            glProgramParameteriEXT(programObject, GL_GEOMETRY_INPUT_TYPE_EXT, geometryInputType);
            glProgramParameteriEXT(programObject, GL_GEOMETRY_OUTPUT_TYPE_EXT, geometryOutputType);
            glProgramParameteriEXT(programObject, GL_GEOMETRY_VERTICES_OUT_EXT,
                                   geometryVerticesOut);
        }
    }
    if (glLinkProgram == nullptr) {
        ready = false;
        return;
    }
    glLinkProgram(programObject);
    ready = checkLinkStatus(programObject, "Shader error - cannot link shader.\n");
}

// The text starts with a line feed and has one between lines, none after the last;
// a carriage return ending a line (CRLF files) is dropped. Unreadable: empty text.
std::string ShaderProgram::readSourceFile(const char* path) {
    std::string result;
    std::ifstream in(path);
    if (!in) {
        return result;
    }
    std::string line;
    while (std::getline(in, line)) {
        // eof is set only when the line ran to the end of the file without a line feed.
        if (!in.eof() && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result += '\n';
        result += line;
    }
    return result;
}

namespace {

// Prints the failure message (its own line feed gives the empty line after it) and the
// info log; the shared part of the compile and link checks.
void printFailure(const char* failureMessage, GLint logLength, PFNGLGETSHADERINFOLOGPROC fetchLog,
                  unsigned int object) {
    printLine(failureMessage);
    std::vector<char> log(static_cast<size_t>(logLength > 0 ? logLength : 0) + 1, '\0');
    if (logLength > 0 && fetchLog != nullptr) {
        fetchLog(object, logLength, nullptr, log.data());
    }
    printLine(log.data());
}

}  // namespace

bool ShaderProgram::checkCompileStatus(unsigned int shader, const char* failureMessage) {
    GLint status = 0;
    GLint logLength = 0;
    if (glGetShaderiv != nullptr) {
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    }
    if (status != 0) {
        return true;
    }
    if (glGetShaderiv != nullptr) {
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    }
    printFailure(failureMessage, logLength, glGetShaderInfoLog, shader);
    return false;
}

bool ShaderProgram::checkLinkStatus(unsigned int program, const char* failureMessage) {
    GLint status = 0;
    GLint logLength = 0;
    if (glGetProgramiv != nullptr) {
        glGetProgramiv(program, GL_LINK_STATUS, &status);
    }
    if (status != 0) {
        return true;
    }
    if (glGetProgramiv != nullptr) {
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    }
    printFailure(failureMessage, logLength, glGetProgramInfoLog, program);
    return false;
}

void ShaderProgram::releaseShaders() {
    for (unsigned int* handle : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (*handle == 0) {
            continue;
        }
        if (programObject != 0 && glDetachShader != nullptr) {
            glDetachShader(programObject, *handle);
        }
        if (glDeleteShader != nullptr) {
            glDeleteShader(*handle);
        }
        *handle = 0;
    }
    ready = false;
}

void ShaderProgram::abandon() {
    programObject = 0;
    vertexShader = 0;
    geometryShader = 0;
    fragmentShader = 0;
    ready = false;
}

void ShaderProgram::bind() const {
    if (glUseProgram != nullptr) {
        glUseProgram(programObject);
    }
}

void ShaderProgram::unbind() const {
    if (glUseProgram != nullptr) {
        glUseProgram(0);
    }
}

int ShaderProgram::attributeLocation(const char* name) const {
    return glGetAttribLocation != nullptr ? glGetAttribLocation(programObject, name) : -1;
}

int ShaderProgram::uniformLocation(const char* name) const {
    return glGetUniformLocation != nullptr ? glGetUniformLocation(programObject, name) : -1;
}

void ShaderProgram::setUniform1f(int location, float value) const {
    if (glUniform1f != nullptr) {
        glUniform1f(location, value);
    }
}

void ShaderProgram::setUniform2f(int location, float x, float y) const {
    if (glUniform2f != nullptr) {
        glUniform2f(location, x, y);
    }
}

void ShaderProgram::setAttribute3f(int location, float x, float y, float z) const {
    if (glVertexAttrib3f != nullptr) {
        glVertexAttrib3f(static_cast<GLuint>(location), x, y, z);
    }
}

void ShaderProgram::setAttribute4f(int location, float x, float y, float z, float w) const {
    if (glVertexAttrib4f != nullptr) {
        glVertexAttrib4f(static_cast<GLuint>(location), x, y, z, w);
    }
}
