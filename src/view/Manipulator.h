// GL-free camera math. (Placeholder; the view module completes it.)
#pragma once

class ExamineManipulator {};
