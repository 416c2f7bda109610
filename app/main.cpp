#include <iostream>

int main()
{
    std::cout << "4.5.1-alpha" << std::endl;
    return 0;
}
