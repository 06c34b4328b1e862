/*
 * Holds only a function that returns 0.
 */
namespace soldat_sim {
int placeholder() { return 0; }
}
