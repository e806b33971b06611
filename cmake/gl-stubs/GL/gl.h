#error "GL header in a GL-free library: common/, field/, convert/, sim/, view/Manipulator and the app's text and key tables include no GL, GLU, GLUT or GLEW header"
