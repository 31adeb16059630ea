/*
 * Keeps the word lists as constant arrays private to this namespace and hands each out as a
 * read-only span. The arrays and the literals behind them last for the whole run, so callers may
 * hold on to a span or a word without copying it. The generator picks by position with equal
 * chance for each slot, which makes the order and length of a list part of the seeded output:
 * inserting, removing or reordering words changes the rows a seed gives, and listing a word twice
 * doubles its chance.
 */
#include "name_lists.h"

#include <array>

namespace addrgen {

namespace {

// The longest entry, Christopher, has 11 characters. With a space, an initial such as "Q. " and a
// ten-character surname, the full name comes to 11 + 1 + 3 + 10 = 25, inside the 30 the tests
// allow. The generator writes names without CSV quoting, so no entry here or among the surnames
// may hold a comma, a double quote or a line break. to_array takes the length from the list, so
// adding a word needs no count to be changed.
constexpr auto kFirstNames = std::to_array<std::string_view>({
    "James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David", "Elizabeth",
    "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Christopher", "Lisa", "Daniel", "Nancy", "Matthew", "Betty", "Anthony", "Margaret", "Mark", "Sandra",
    "Donald", "Ashley", "Steven", "Kimberly", "Paul", "Emily", "Andrew", "Donna", "Joshua", "Michelle",
    "Kenneth", "Carol", "Kevin", "Amanda", "Brian", "Dorothy", "George", "Melissa", "Timothy", "Deborah",
    "Ronald", "Stephanie", "Edward", "Rebecca", "Jason", "Sharon", "Jeffrey", "Laura", "Ryan", "Cynthia",
    "Jacob", "Kathleen", "Gary", "Amy", "Nicholas", "Angela", "Eric", "Shirley", "Jonathan", "Anna",
    "Stephen", "Brenda", "Larry", "Pamela", "Justin", "Emma", "Scott", "Nicole", "Brandon", "Helen",
    "Benjamin", "Samantha", "Samuel", "Katherine", "Gregory", "Christine", "Alexander", "Debra", "Frank",
    "Rachel", "Patrick", "Carolyn", "Raymond", "Janet", "Jack", "Catherine", "Dennis", "Maria", "Jerry",
    "Heather", "Tyler", "Diane", "Aaron", "Ruth", "Jose", "Julie", "Adam", "Olivia", "Nathan", "Joyce",
    "Henry", "Virginia", "Douglas", "Victoria", "Zachary", "Kelly", "Peter", "Lauren", "Kyle", "Christina",
    "Ethan", "Joan", "Walter", "Evelyn", "Noah", "Judith", "Jeremy", "Megan", "Christian", "Andrea",
    "Keith", "Cheryl", "Roger", "Hannah", "Terry", "Jacqueline", "Gerald", "Martha", "Harold", "Gloria",
    "Sean", "Teresa", "Austin", "Ann", "Carl", "Sara", "Arthur", "Madison", "Lawrence", "Frances",
    "Dylan", "Kathryn", "Jesse", "Janice", "Jordan", "Jean", "Bryan", "Abigail", "Billy", "Alice",
});

// The longest entries, such as Washington and Richardson, have ten characters. The apostrophe in
// O'Brien is fine in an unquoted CSV field. Some entries are also first names, so a row can read
// "James James".
constexpr auto kLastNames = std::to_array<std::string_view>({
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore", "Jackson", "Martin",
    "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson",
    "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores",
    "Green", "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts",
    "Gomez", "Phillips", "Evans", "Turner", "Diaz", "Parker", "Cruz", "Edwards", "Collins", "Reyes",
    "Stewart", "Morris", "Morales", "Murphy", "Cook", "Rogers", "Gutierrez", "Ortiz", "Morgan", "Cooper",
    "Peterson", "Bailey", "Reed", "Kelly", "Howard", "Ramos", "Kim", "Cox", "Ward", "Richardson",
    "Watson", "Brooks", "Chavez", "Wood", "James", "Bennett", "Gray", "Mendoza", "Ruiz", "Hughes",
    "Price", "Alvarez", "Castillo", "Sanders", "Patel", "Myers", "Long", "Ross", "Foster", "Jimenez",
    "Powell", "Jenkins", "Perry", "Russell", "Sullivan", "Bell", "Coleman", "Butler", "Henderson", "Barnes",
    "Gonzales", "Fisher", "Vasquez", "Simmons", "Romero", "Jordan", "Patterson", "Alexander", "Hamilton",
    "Graham", "Reynolds", "Griffin", "Wallace", "Moreno", "West", "Cole", "Hayes", "Bryant", "Herrera",
    "Gibson", "Ellis", "Tran", "Medina", "Aguilar", "Stevens", "Murray", "Ford", "Castro", "Marshall",
    "Owens", "Harrison", "Fernandez", "McDonald", "Woods", "Washington", "Kennedy", "Wells", "Vargas",
    "Henry", "Chen", "Freeman", "Webb", "Tucker", "Guzman", "Burns", "Crawford", "Olson", "Simpson",
    "Porter", "Hunter", "Gordon", "Mendez", "Silva", "Shaw", "Snyder", "Mason", "Dixon", "Munoz",
    "Hunt", "Hicks", "Holmes", "Palmer", "Wagner", "Black", "Robertson", "Boyd", "Rose", "Stone",
    "Salazar", "Fox", "Warren", "Mills", "Meyer", "Rice", "Schmidt", "Garza", "Daniels", "Ferguson",
    "Nichols", "Stephens", "Soto", "Weaver", "Ryan", "Gardner", "Payne", "Grant", "Dunn", "O'Brien",
    "Kowalski",
});

// The longest entries have ten characters, so a street address without a unit is at most 5 + 1 + 2
// + 10 + 1 + 4 = 23: house number, space, direction with its space, name, space and suffix. The
// generator checks the length only when it adds a unit, so a new entry must leave this sum within
// 30. A longer name also means that more units are dropped for lack of room. Some entries are two
// words, such as "Fox Run", so splitting an address on spaces does not give a fixed number of
// parts.
constexpr auto kStreetNames = std::to_array<std::string_view>({
    "Main", "Oak", "Pine", "Maple", "Cedar", "Elm", "Washington", "Lake", "Hill", "Walnut",
    "Spring", "North", "Ridge", "Church", "Willow", "Park", "Mill", "Sunset", "Railroad", "Jackson",
    "Cherry", "Highland", "Forest", "Jefferson", "Center", "Lincoln", "Franklin", "Chestnut", "Madison",
    "Meadow", "Broad", "River", "Dogwood", "Adams", "Hickory", "Lee", "Woodland", "Union", "Prospect",
    "Laurel", "Locust", "Birch", "Grove", "Valley", "Spruce", "Magnolia", "Liberty", "Market", "Poplar",
    "Water", "Green", "Sycamore", "Holly", "Monroe", "Wilson", "Pleasant", "School", "Front", "Orchard",
    "Hillcrest", "Fairview", "Bridge", "Lakeview", "Aspen", "Ash", "Cypress", "Juniper", "Mulberry",
    "Dove", "Cardinal", "Sparrow", "Eagle", "Hawthorn", "Heather", "Garden", "Vine", "College", "Academy",
    "Harbor", "Bay", "Shore", "Beach", "Canyon", "Mesa", "Summit", "Crest", "Glen", "Brook",
    "Creek", "Pond", "Mountain", "Prairie", "Meadowlark", "Quail", "Fox Run", "Deer Path", "Old Mill",
    "King", "Queen", "Kennedy", "Grant", "Sherman", "Hamilton", "Clinton", "Hudson", "Delaware", "Ohio",
    "Colorado", "Virginia", "Carolina", "Georgia", "Florida", "Dakota", "Sequoia", "Redwood", "Palm",
    "Sheridan", "Wabash",
});

// At most four characters each, which the address length sum counts on. The choice is even, so Hwy
// turns up about as often as St.
constexpr auto kStreetSuffixes = std::to_array<std::string_view>({
    "St", "Ave", "Rd", "Dr", "Ln", "Blvd", "Ct", "Way", "Pl", "Ter", "Cir", "Pkwy", "Hwy", "Trl",
});

// One letter each, so a direction adds two characters with its space. Only about 15 percent of
// street addresses get one.
constexpr auto kStreetDirections = std::to_array<std::string_view>({"N", "S", "E", "W"});

// The longest form, " Unit 999", takes nine characters, which leaves 21 for the number and street
// before the unit is dropped.
constexpr auto kUnitDesignators = std::to_array<std::string_view>({"Apt", "Unit", "Ste"});

}  // namespace

// The span carries the array's length, which the generator uses as the bound of its random index.
// That bound must be above zero, so none of these lists may be empty.
std::span<const std::string_view> firstNames() { return kFirstNames; }
std::span<const std::string_view> lastNames() { return kLastNames; }
std::span<const std::string_view> streetNames() { return kStreetNames; }
std::span<const std::string_view> streetSuffixes() { return kStreetSuffixes; }
std::span<const std::string_view> streetDirections() { return kStreetDirections; }
std::span<const std::string_view> unitDesignators() { return kUnitDesignators; }

}  // namespace addrgen
