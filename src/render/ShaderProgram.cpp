// PLACEHOLDER: replaced by the rendering module.
#include "render/ShaderProgram.h"
ShaderProgram::ShaderProgram(const char*, const char*, const char*, bool, int, int, int) {}
ShaderProgram::~ShaderProgram() = default;
void ShaderProgram::bind() const {}
void ShaderProgram::unbind() const {}
