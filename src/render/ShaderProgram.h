// One GLSL program object with optional vertex, geometry and fragment stages.
// Compile and link failures are printed with the driver's info log; the owner keeps
// the object whatever the outcome.
#pragma once

#include <string>

class ShaderProgram {
public:
    ShaderProgram(const char* vertexSource, const char* geometrySource, const char* fragmentSource,
                  bool sourcesAreFiles, int geometryInputType, int geometryOutputType,
                  int geometryVerticesOut);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    static bool checkGlslSupport();
    void build(const char* vertexSource, const char* geometrySource, const char* fragmentSource,
               bool sourcesAreFiles, int geometryInputType, int geometryOutputType,
               int geometryVerticesOut);
    static std::string readSourceFile(const char* path);
    static bool checkCompileStatus(unsigned int shader, const char* failureMessage);
    static bool checkLinkStatus(unsigned int program, const char* failureMessage);
    void releaseShaders();
    // Lets go of every handle without a GL call, for when the context has gone with its
    // window: the destructor then calls nothing.
    void abandon();

    void bind() const;
    void unbind() const;
    int attributeLocation(const char* name) const;
    int uniformLocation(const char* name) const;
    void setUniform1f(int location, float value) const;
    void setUniform2f(int location, float x, float y) const;
    void setAttribute3f(int location, float x, float y, float z) const;
    void setAttribute4f(int location, float x, float y, float z, float w) const;

    // GL handles (GLuint); 0 means none.
    unsigned int programObject = 0;
    unsigned int vertexShader = 0;
    unsigned int geometryShader = 0;
    unsigned int fragmentShader = 0;
    bool ready = false;
};
