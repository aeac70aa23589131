/*
 * Gives the sound readers bytes from an archive file or a memory block through one interface. Both
 * kinds of Read cut the request to what is left and advance the position, so the end shows as a
 * successful read of 0 bytes. A file source must be opened before its Read or Seek can succeed.
 */
#include "media/Sound/SoundDataSource.h"

#include <cstring>


SoundFileSource::~SoundFileSource()
{
    Close();
}

bool SoundFileSource::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    if (!_file.Open(path, nullptr, false))
        return false;
    // Binary data: start at byte 0 whatever the first bytes look like.
    if (!_file.Seek(0)) {
        _file.Close();
        return false;
    }
    return true;
}

void SoundFileSource::Close()
{
    if (_file.IsOpen())
        _file.Close();
}

bool SoundFileSource::Read(void* destination, DWORD count, DWORD* read)
{
    if (read)
        *read = 0;
    if (!_file.IsOpen() || !destination || !read)
        return false;
    const DWORD size = _file.GetSize();
    const DWORD position = _file.GetPosition();
    if (position >= size || count == 0)
        return true;
    // Position is below size here, so the subtraction cannot wrap: with size 100 and position 90,
    // a request for 20 becomes 10.
    if (count > size - position)
        count = size - position;
    DWORD got = 0;
    if (!_file.Read(destination, count, &got))
        return false;
    *read = got > count ? count : got;
    return true;
}

bool SoundFileSource::Seek(DWORD position)
{
    if (!_file.IsOpen() || position > _file.GetSize())
        return false;
    return _file.Seek(position);
}

bool SoundMemorySource::Read(void* destination, DWORD count, DWORD* read)
{
    if (read)
        *read = 0;
    if (!destination || !read)
        return false;
    if (_position >= _size)
        return true;
    if (count > _size - _position)
        count = _size - _position;
    std::memcpy(destination, _data + _position, count);
    _position += count;
    *read = count;
    return true;
}

bool SoundMemorySource::Seek(DWORD position)
{
    // The size itself is a valid target; the next Read then gives 0 bytes.
    if (position > _size)
        return false;
    _position = position;
    return true;
}
