#pragma once
// Cut, Copy and Paste on whatever text field has the keyboard focus.
namespace ostrelin {

enum class EditCommand { Cut, Copy, Paste };
void applyToFocusedField(EditCommand command);

}  // namespace ostrelin
