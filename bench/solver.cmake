# The joint-chain solver, solving a 20-joint chain frame after frame.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(solver ${CMAKE_CURRENT_LIST_DIR}/solver_bench.cpp DEPS tarvex_solver Eigen3::Eigen)
